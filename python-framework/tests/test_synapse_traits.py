import gc
import weakref

import pytest

import _ryn_python_framework_synapse_traits as st

DELTA = st.DeltaSynapseParameters
RULE = st.SynapticResourceSTDPDeltaSynapseRule
RESOURCE = st.SynapticResourceSTDPDeltaSynapseParameters
OutputType = st.OutputType

WEIGHT_DOC = "Synaptic weight."
DELAY_DOC = ("Synaptic delay. Delay of `N` means that a spike sent on step `X` will be received "
             "on step `X + N`.")
OUTPUT_TYPE_DOC = ("Synapse type. Various types have different influences on neuron parameters "
                   "as defined by neuron function.")

CLASS_DOCS = [
    (DELTA, "Structure for Delta synapse parameters."),
    (RULE, "Delta synapse parameters with support of synaptic resource-based STDP."),
    (RESOURCE, "Structure for Delta synapse parameters with support of synaptic resource-based "
     "STDP."),
]

# Every property of the three classes, in declaration order, with its docstring; all read-only.
PROPERTY_DOCS = {
    DELTA: [("weight", WEIGHT_DOC), ("delay", DELAY_DOC), ("output_type", OUTPUT_TYPE_DOC)],
    RULE: [
        ("synaptic_resource", "Synaptic resource that determines synapse weight."),
        ("min_weight", "Minimal weight value."),
        ("max_weight", "Maximal weight value."),
        ("d_u", "Resource decreasing constant."),
        ("dopamine_plasticity_period", "Dopamine plasticity period. If a neuron is rewarded "
         "during this period, then the synapse weight changes."),
        ("last_spike_step", "Step number of when the synapse got a spike last."),
        ("had_hebbian_update", "True if the synapse was updated during the current spike "
         "sequence."),
        ("had_contributed", "True if a postsynaptic neuron had a spike recently after this "
         "synapse got one."),
    ],
    RESOURCE: [("weight", WEIGHT_DOC), ("delay", DELAY_DOC), ("output_type", OUTPUT_TYPE_DOC),
               ("rule", "Structure containing synaptic plasticity parameters.")],
}

DEFAULTS = [
    (DELTA, dict(weight=0.0, delay=1, output_type=OutputType.EXCITATORY)),
    (RULE, dict(synaptic_resource=0.0, min_weight=0.0, max_weight=1.0, d_u=0.0,
                dopamine_plasticity_period=0, last_spike_step=0, had_hebbian_update=False,
                had_contributed=False)),
    (RESOURCE, dict(weight=0.0, delay=1, output_type=OutputType.EXCITATORY)),
]


def declared_properties(cls):
    return [(name, value.__doc__) for name, value in vars(cls).items()
            if isinstance(value, property)]


def test_output_type_members_in_order_and_not_in_module_namespace():
    members = [(name, int(member)) for name, member in OutputType.names.items()]
    assert members == [("EXCITATORY", 0), ("INHIBITORY_CURRENT", 1),
                       ("INHIBITORY_CONDUCTANCE", 2), ("DOPAMINE", 3), ("BLOCKING", 4)]
    assert OutputType.DOPAMINE == 3
    assert not hasattr(st, "DOPAMINE")
    assert OutputType.__doc__ is None


def test_class_docstrings():
    for cls, doc in CLASS_DOCS:
        assert cls.__doc__ == doc


def test_properties_and_docstrings():
    for cls, expected in PROPERTY_DOCS.items():
        assert declared_properties(cls) == expected, cls.__name__


def test_defaults():
    for cls, expected in DEFAULTS:
        record = cls()
        for name, value in expected.items():
            assert getattr(record, name) == value, (cls.__name__, name)
    assert RESOURCE().rule.max_weight == 1.0


def test_all_properties_are_read_only():
    for cls, properties in PROPERTY_DOCS.items():
        record = cls()
        for name, _ in properties:
            with pytest.raises(AttributeError):
                setattr(record, name, getattr(record, name))


@pytest.mark.parametrize("weight, delay, output_type", [
    (0.5, 3, OutputType.INHIBITORY_CURRENT),
    (-2, 0, OutputType.BLOCKING),
    (1e3, 2**32 - 1, OutputType.DOPAMINE),
])
def test_parameter_constructor(weight, delay, output_type):
    record = DELTA(weight, delay, output_type)
    assert (record.weight, record.delay, record.output_type) == (weight, delay, output_type)
    assert "Initialize Delta synapse parameters." in DELTA.__init__.__doc__


@pytest.mark.parametrize("args, error", [
    ((0.5, 3, 1), TypeError),
    ((0.5, -1, OutputType.EXCITATORY), OverflowError),
    ((0.5, 2**32, OutputType.EXCITATORY), OverflowError),
    ((0.5, 3.0, OutputType.EXCITATORY), TypeError),
    (("0.5", 3, OutputType.EXCITATORY), TypeError),
    ((0.5, 3), TypeError),
    ((0.5, 3, OutputType.EXCITATORY, 0), TypeError),
])
def test_parameter_constructor_refuses_bad_arguments(args, error):
    with pytest.raises(error):
        DELTA(*args)


def test_derived_classes_construct_only_without_arguments():
    with pytest.raises(TypeError):
        RESOURCE(0.5, 3, OutputType.EXCITATORY)


def test_resource_record_is_a_delta_record():
    assert isinstance(RESOURCE(), DELTA)
    assert not isinstance(RULE(), DELTA)


def test_rule_refers_into_its_parameters_and_keeps_them_alive():
    parameters = RESOURCE()
    owner = weakref.ref(parameters)
    rule = parameters.rule
    del parameters
    gc.collect()
    assert owner() is not None
    assert rule.max_weight == 1.0
    del rule
    gc.collect()
    assert owner() is None
