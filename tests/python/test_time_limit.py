"""The time limit every test has (conftest.py): a test that runs past it
fails, and the run goes on."""

import os

pytest_plugins = ["pytester"]

HERE = os.path.dirname(os.path.abspath(__file__))


def test_a_test_past_its_time_limit_fails(pytester):
    for name in ("conftest.py", "server_process.py"):
        with open(os.path.join(HERE, name)) as f:
            pytester.makepyfile(**{name[:-3]: f.read()})
    pytester.makepyfile("""
        import time
        import pytest

        @pytest.mark.time_limit(0.5)
        def test_hangs():
            time.sleep(60)

        def test_next():
            pass
    """)
    result = pytester.runpytest_subprocess()
    result.assert_outcomes(passed=1, failed=1)
    result.stdout.fnmatch_lines(["*ran longer than 0.5 s*"])
