"""The bundled sample run: detector, worker, hidden layer and readout on the generated data."""
import os
import re
import subprocess
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent.parent / "run-sample-pipeline.sh"


def test_sample_pipeline_separates_the_sample_cats_and_dogs(tmp_path):
    build = os.environ.get("RYN_BUILD_DIR")
    if not build or not (Path(build) / "bin" / "vexa_readout").is_file():
        pytest.skip("the programs are not built")
    result = subprocess.run([str(SCRIPT), build, str(tmp_path)], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert re.fullmatch(r"images 0\.\.3, [0-9.e+-]+ s", lines[0])
    assert lines[1:] == [f"RESULT {tmp_path}/worker", "HIDDEN 4 reset_lines 3",
                         "READOUT 4 bound 641664", "row,cat,dog,prediction",
                         "0,1,0,0", "1,0,1,1", "2,1,0,0", "3,0,1,1"]
