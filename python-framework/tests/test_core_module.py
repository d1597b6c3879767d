import importlib.util
import re
import shutil
import subprocess

import pytest

import _ryn_python_framework_core as core

MODULES = ["_ryn_python_framework_neuron_traits", "_ryn_python_framework_synapse_traits",
           "_ryn_python_framework_core", "_ryn_python_framework_base_framework"]
RUNTIME_LIBRARIES = {"libboost_python311.so.1.74.0", "libstdc++.so.6", "libm.so.6",
                     "libgcc_s.so.1", "libc.so.6"}
SANITIZER_RUNTIMES = ("libasan.so", "libubsan.so", "libtsan.so")

# Log levels as the logging library numbers them.
TRACE, INFO = 0, 2


def needed_libraries(module):
    readelf = shutil.which("readelf")
    assert readelf, "readelf (binutils) is needed to inspect the modules"
    path = importlib.util.find_spec(module).origin
    output = subprocess.run([readelf, "-d", path], check=True, capture_output=True,
                            text=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", output))


def test_no_module_links_the_interpreter_library():
    for module in MODULES:
        needed = needed_libraries(module)
        assert "libboost_python311.so.1.74.0" in needed, module
        assert not [lib for lib in needed if lib.startswith("libpython")], module


def test_type_modules_link_only_the_binding_and_runtime_libraries():
    for module in MODULES[:2]:
        needed = {lib for lib in needed_libraries(module) if not lib.startswith(SANITIZER_RUNTIMES)}
        assert needed <= RUNTIME_LIBRARIES, module


def test_module_classes_and_docstrings():
    assert core.__doc__ is None
    assert core.TagMap.__doc__ == ("The TagMap class is a definition of tags used by entity and "
                                   "their values.")
    assert core.BaseData.__doc__ == "Common parameters for several different entities."
    assert core.TagMap() is not None and core.BaseData() is not None
    with pytest.raises(TypeError):
        core.BaseData(1)


def test_core_alone_imports_only_the_standard_uuid_module(fresh_python):
    fresh_python("""
        import sys
        before = set(sys.modules)
        import _ryn_python_framework_core as core
        added = set(sys.modules) - before
        assert "uuid" in sys.modules
        assert [m for m in added if m.startswith("_ryn")] == ["_ryn_python_framework_core"], added
        for name in ("uid_hash", "UID", "uuid", "uuid_variant_type",
                     "continuously_uid_generator", "TagMap", "BaseData"):
            assert hasattr(core, name), name
        assert core.UID(False).__str__() == "00000000-0000-0000-0000-000000000000"
    """)


@pytest.mark.parametrize("module", MODULES[:2] + MODULES[3:])
def test_type_and_framework_modules_import_nothing_of_the_system(fresh_python, module):
    fresh_python(f"""
        import sys
        import {module}
        assert [m for m in sys.modules if m.startswith("_ryn")] == ["{module}"]
    """)


def test_import_sets_the_process_log_level_to_trace(fresh_python):
    result = fresh_python("""
        import _ryn_python_framework_converter_probe as probe
        assert probe.log_level() == %d, probe.log_level()
        import _ryn_python_framework_core as core
        assert probe.log_level() == %d, probe.log_level()
        core.DUDAVENeuronPopulation(lambda i: None, 0)
    """ % (INFO, TRACE))
    assert "Creating population with UID = " in result.stdout


@pytest.mark.parametrize("order", [
    ["_ryn_python_framework_core", "_ryn_python_framework_neuron_traits",
     "_ryn_python_framework_synapse_traits"],
    ["_ryn_python_framework_neuron_traits", "_ryn_python_framework_synapse_traits",
     "_ryn_python_framework_core"],
    ["_ryn_python_framework_synapse_traits", "_ryn_python_framework_core",
     "_ryn_python_framework_neuron_traits"],
])
def test_records_cross_into_the_core_module_whatever_the_import_order(fresh_python, order):
    fresh_python(f"""
        import importlib
        for name in {order!r}:
            importlib.import_module(name)
        import _ryn_python_framework_core as core
        import _ryn_python_framework_neuron_traits as nt
        import _ryn_python_framework_synapse_traits as st
        population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 2)
        assert [n.negative_activation_threshold for n in population] == [30000, 30000]
        projection = core.DeltaSynapseProjection(
            core.UID(), core.UID(), lambda i: (st.DeltaSynapseParameters(), i, i), 2)
        assert [s[1] for s in projection] == [0, 1]
    """)


def test_without_type_modules_no_record_converts(fresh_python):
    fresh_python("""
        import _ryn_python_framework_core as core
        assert len(core.DUDAVENeuronPopulation(lambda i: None, 3)) == 0
        for make in (lambda: core.DUDAVENeuronPopulation(lambda i: 1, 1),
                     lambda: core.DeltaSynapseProjection(core.UID(), core.UID(),
                                                         lambda i: (1, 0, 0), 1)):
            try:
                make()
            except TypeError:
                pass
            else:
                raise AssertionError("a record converted without its class")
    """)


def test_core_and_framework_modules_share_one_core_library():
    for module in MODULES[2:]:
        assert "libryn-base-framework-core.so" in needed_libraries(module), module


def test_framework_module_leaves_the_log_level_alone(fresh_python):
    fresh_python("""
        import _ryn_python_framework_converter_probe as probe
        import _ryn_python_framework_base_framework as bf
        assert probe.log_level() == %d, probe.log_level()
        assert bf.__doc__ is None
    """ % INFO)


@pytest.mark.parametrize("order", [
    ["_ryn_python_framework_base_framework", "_ryn_python_framework_core"],
    ["_ryn_python_framework_core", "_ryn_python_framework_base_framework"],
])
def test_framework_module_uses_the_core_classes_whatever_the_import_order(fresh_python, order):
    fresh_python(f"""
        import importlib
        for name in {order!r}:
            importlib.import_module(name)
        import _ryn_python_framework_base_framework as bf
        import _ryn_python_framework_core as core
        import _ryn_python_framework_neuron_traits as nt
        network = bf.Network(core.UID(False))
        population = core.ZorbiLIFPopulation(lambda i: nt.ZorbiLIFNeuronParameters(), 2)
        network.add_population(population)
        assert network.get_uid().__str__() == "00000000-0000-0000-0000-000000000000"
        assert network.get_population(population.uid).uid == population.uid
    """)


def test_framework_module_without_core_refuses_core_values(fresh_python):
    fresh_python("""
        import _ryn_python_framework_base_framework as bf
        network = bf.Network()
        try:
            network.get_uid()
        except TypeError:
            pass
        else:
            raise AssertionError("a UID went to Python without its class")
    """)
