"""The module installs the way Python packages do: pip from a checkout,
offline, into a venv that sees the system's setuptools."""

import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

SHIPPED = ["pyproject.toml", "setup.py", "README.md", "module", "client", "cipher", "include"]


def venv_available():
    try:
        import ensurepip  # noqa: F401
        import venv  # noqa: F401
    except ImportError:
        return False
    return True


@pytest.mark.time_limit(900)
@pytest.mark.skipif(not venv_available(), reason="the interpreter has no venv/ensurepip")
def test_pip_install_from_a_checkout(tmp_path, server):
    src = tmp_path / "src"
    src.mkdir()
    for name in SHIPPED:
        p = os.path.join(ROOT, name)
        if os.path.isdir(p):
            shutil.copytree(p, src / name)
        else:
            shutil.copy(p, src / name)
    env_dir = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)],
                   check=True, timeout=300)
    py = str(env_dir / "bin" / "python")
    r = subprocess.run([py, "-m", "pip", "install", "--no-build-isolation", "--no-index", str(src)],
                       capture_output=True, text=True, timeout=800)
    assert r.returncode == 0, r.stdout + r.stderr
    check = ("import _pyzqdb, sys\n"
             "c = _pyzqdb._connect(sys.argv[1]).cursor()\n"
             "c.execute('select * from synth(2, 2)')\n"
             "print(_pyzqdb.__file__)\n"
             "print(c.fetchall())\n")
    r = subprocess.run([py, "-c", check, server.conn_str()], capture_output=True, text=True,
                       timeout=60, cwd=str(tmp_path))
    assert r.returncode == 0, r.stderr
    where, rows = r.stdout.splitlines()
    assert where.startswith(str(env_dir))
    assert rows == "[(100, 101), (100, 101)]"
