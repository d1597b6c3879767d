"""The README's Python quick start is the example script, and the script runs on both plug-ins."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "python-framework", "examples", "quickstart.py")
PLUGINS = ("libryn-cpu-single-threaded-backend.so", "libryn-zorbi-backend.so")


def readme_quick_start():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        section = readme.read().split("\n## Python quick start\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_readme_holds_the_script_verbatim():
    with open(SCRIPT, encoding="utf-8") as script:
        assert readme_quick_start() == script.read()


def test_script_prints_the_same_spikes_for_both_plugins(plugin_path):
    folder = os.path.dirname(plugin_path("cpu"))
    plugin_path("zorbi")
    result = subprocess.run([sys.executable, SCRIPT, folder], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    # Every input step k * 10 fires neurons 0 and 1 at the next step and, through the chain,
    # neurons 2 and 3 one step later.
    expected = [spike for k in range(10) for spike in ((10 * k + 1, [0, 1]), (10 * k + 2, [2, 3]))]
    printed = [line for line in result.stdout.splitlines() if line.startswith("libryn-")]
    assert printed == [f"{plugin} {expected}" for plugin in PLUGINS]
