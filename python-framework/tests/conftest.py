import os
import subprocess
import sys
import textwrap

import pytest

# The converter probe is a test-only module kept beside, not inside, the module folder.
_PROBE_DIR = os.environ.get("RYN_PYTHON_TEST_MODULE_DIR")
if _PROBE_DIR:
    sys.path.insert(0, _PROBE_DIR)


# A sanitizer's runtime preloaded into the interpreter (the sanitizer builds' test environment):
# its allocator holds freed memory back, and ends the process on an allocation beyond memory.
SANITIZER_ALLOCATOR = any(runtime in os.environ.get("LD_PRELOAD", "")
                          for runtime in ("libasan", "libtsan"))


def _fresh_env():
    env = dict(os.environ)
    paths = [p for p in (_PROBE_DIR, env.get("PYTHONPATH")) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths)
    return env


@pytest.fixture
def fresh_python():
    """Runs code in a new interpreter (for import order and process-wide state) and returns the
    completed process; the test fails with its output when the code fails."""

    def run(code):
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=_fresh_env(),
                                capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stdout + result.stderr
        return result

    return run


@pytest.fixture(scope="session")
def plugin_path():
    """The path of a backend plug-in of the build, by its short name ("cpu" or "zorbi")."""
    names = {"cpu": "libryn-cpu-single-threaded-backend.so", "zorbi": "libryn-zorbi-backend.so"}

    def path(kind):
        found = os.path.join(os.environ["RYN_BINARY_DIR"], names[kind])
        if not os.path.exists(found):
            pytest.skip(f"{names[kind]} is not built")
        return found

    return path


@pytest.fixture
def cpu_backend(plugin_path):
    """A new backend of the CPU plug-in."""
    import _ryn_python_framework_core as core
    return core.BackendLoader().load(plugin_path("cpu"))
