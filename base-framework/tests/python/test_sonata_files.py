"""The network files, read by h5py alone: SONATA's layout with the populations that were written."""
import os
import subprocess

import h5py
import pytest


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    folder = tmp_path_factory.mktemp("network")
    writer = os.path.join(os.environ["RYN_BUILD_DIR"], "tests", "sonata_sample_writer")
    lines = subprocess.run([writer, str(folder)], check=True, capture_output=True, text=True).stdout
    expected = {"nodes": {}, "edges": {}}
    for line in lines.splitlines():
        kind, name, count = line.split()
        expected[kind][name] = int(count)
    return folder, expected


def test_node_populations_and_counts(written):
    folder, expected = written
    with h5py.File(folder / "nodes.h5", "r") as nodes:
        assert nodes.attrs["magic"] == 0x0A7A
        assert list(nodes.attrs["version"]) == [0, 1]
        assert set(nodes["nodes"].keys()) == set(expected["nodes"])
        for name, count in expected["nodes"].items():
            population = nodes["nodes"][name]
            assert population["node_type_id"].shape == (count,)
            assert list(population["node_group_index"][:]) == list(range(count))
            assert population["0"]["potential"].shape == (count,)


def test_edge_populations_counts_and_endpoints(written):
    folder, expected = written
    with h5py.File(folder / "edges.h5", "r") as edges:
        assert set(edges["edges"].keys()) == set(expected["edges"])
        for name, count in expected["edges"].items():
            projection = edges["edges"][name]
            for column in ("source_node_id", "target_node_id", "edge_type_id"):
                assert projection[column].shape == (count,)
            assert projection["0"]["syn_weight"].shape == (count,)
            assert projection["0"]["delay"].dtype.kind == "u"
            target = projection["target_node_id"].attrs["node_population"]
            assert (target.decode() if isinstance(target, bytes) else target) in expected["nodes"]


def test_type_tables_name_every_population(written):
    folder, expected = written
    rows = (folder / "node_types.csv").read_text().splitlines()
    assert rows[0].split() == ["node_type_id", "model_type", "model_template", "population"]
    assert [row.split()[3] for row in rows[1:]] == list(expected["nodes"])
    assert rows[3].split()[2] == "ryn:ZorbiLIF"
    edge_rows = (folder / "edge_types.csv").read_text().splitlines()
    assert [row.split()[2] for row in edge_rows[1:]] == list(expected["edges"])
