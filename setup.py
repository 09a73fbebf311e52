"""The extension module _pyzqdb built from the same sources as the CMake
build: the module, the client library and the cipher in one shared object.

    pip install --no-build-isolation .
"""

import glob
import os

import numpy
from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))


def sources(*dirs):
    out = []
    for d in dirs:
        out += sorted(os.path.relpath(p, HERE) for p in glob.glob(os.path.join(HERE, d, "*.cpp")))
    return out


ext = Extension(
    "_pyzqdb",
    sources=sources("module", "client/*", "cipher"),
    # numpy's headers only: its array interface is loaded when first needed.
    include_dirs=["include", "client", "cipher", numpy.get_include()],
    language="c++",
    extra_compile_args=["-std=c++17", "-fvisibility=hidden", "-Wno-missing-field-initializers"],
    extra_link_args=["-pthread"],
)

setup(
    ext_modules=[ext],
    # Out of CMake's build/, which holds the development build.
    options={"build": {"build_base": "build-setuptools"},
             "build_ext": {"parallel": os.cpu_count() or 1}},
)
