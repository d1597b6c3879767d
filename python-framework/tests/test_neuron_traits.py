import pytest

import _ryn_python_framework_neuron_traits as nt

ZORBI = nt.ZorbiLIFNeuronParameters
DUDAVE = nt.DUDAVENeuronParameters
RESOURCE = nt.SynapticResourceSTDPDUDAVENeuronParameters

CLASS_DOCS = [
    (ZORBI, "Structure for ZorbiLIF neuron parameters"),
    (DUDAVE, "Structure for DUDAVE neuron parameters"),
    (RESOURCE,
     "Structure for DUDAVE neuron parameters with support of synaptic resource-based STDP."),
]

# (class, property, docstring, exact); inexact texts are checked by their beginning.
PROPERTY_DOCS = [
    (ZORBI, "is_diff", "If `is_diff` flag is set to `true` and neuron potential exceeds one of its "
     "threshold value", False),
    (ZORBI, "is_reset", "If `is_reset` flag is set to `true`", False),
    (ZORBI, "leak_rev", "If `leak_rev` flag is set to `true`, the `potential_leak` sign "
     "automatically changes along with the change of the `potential` value sign.", True),
    (ZORBI, "saturate", "If `saturate` flag is set to `true` and the neuron potential is less "
     "than a negative `negative_activation_threshold` value", False),
    (ZORBI, "do_not_save", "If `do_not_save` flag is set to `false`, the `potential` value is "
     "stored with each timestamp.", True),
    (ZORBI, "potential", "The parameter defines the neuron potential value.", True),
    (ZORBI, "activation_threshold", "The parameter defines the threshold value of neuron "
     "potential, after exceeding which a positive spike can be emitted.", True),
    (ZORBI, "negative_activation_threshold", "The parameter defines the threshold value of neuron "
     "potential, below which a negative spike can be emitted.", True),
    (ZORBI, "potential_leak", "The parameter defines the constant leakage of the neuron "
     "potential.", True),
    (ZORBI, "potential_reset_value", "The parameter defines a reset value of the neuron potential "
     "after one of the thresholds has been exceeded.", True),
    (DUDAVE, "n_time_steps_since_last_firing", "The parameter defines a number of network steps "
     "since the last spike.", True),
    (DUDAVE, "activation_threshold", "The parameter defines a threshold for membrane potential.",
     True),
    (DUDAVE, "dynamic_threshold", "The parameter defines a dynamic threshold for membrane "
     "potential after reaching which a neuron generates a spike.", True),
    (DUDAVE, "threshold_decay", "The parameter defines a time constant during which the "
     "`dynamic_threshold_` parameter tends to its base value if nothing happens.", True),
    (DUDAVE, "threshold_increment", "The parameter defines a value that increases the "
     "`dynamic_threshold` value if a neuron generates a spike.", True),
    (DUDAVE, "postsynaptic_trace", "The parameter defines a threshold after reaching which a "
     "neuron generates spikes.", True),
    (DUDAVE, "postsynaptic_trace_decay", "The parameter defines a time constant during which the "
     "`postsynaptic_trace` parameter tends to zero if nothing happens.", True),
    (DUDAVE, "postsynaptic_trace_increment", "The parameter defines a value that increases the "
     "`postsynaptic_trace` value if a neuron generates a spike.", True),
    (DUDAVE, "inhibitory_conductance", "The parameter defines speed with which a potential tends "
     "to the `reversal_inhibitory_potential` value.", True),
    (DUDAVE, "inhibitory_conductance_decay", "The parameter defines a time constant during which "
     "the `inhibitory_conductance` value decreases.", True),
    (DUDAVE, "potential", "The parameter defines the current membrane potential.", True),
    (DUDAVE, "pre_impact_potential", "This parameter is used if there was a blocking signal. If "
     "used, all potential changes due to synapses are ignored.", True),
    (DUDAVE, "potential_decay", "The parameter defines a time constant during which the "
     "`potential` value tends to zero.", True),
    (DUDAVE, "bursting_phase", "The parameter defines a counter for the `bursting_period` value.",
     True),
    (DUDAVE, "bursting_period", "The parameter defines a number of network steps after reaching "
     "which a neuron generates a spike.", True),
    (DUDAVE, "reflexive_weight", "The parameter defines a value that increases the membrane "
     "potential after a neuron generates a spike.", True),
    (DUDAVE, "reversal_inhibitory_potential", "The parameter takes the default value of "
     "`reversal_inhibitory_potential` defined for a DUDAVE neuron.", True),
    (DUDAVE, "absolute_refractory_period", "The parameter defines a minimum number of network "
     "steps before a neuron can generate the next spike.", True),
    (DUDAVE, "potential_reset_value", "The parameter defines a potential value after a neuron "
     "generates a spike.", True),
    (DUDAVE, "min_potential", "The parameter takes the default value of `min_potential` defined "
     "for a DUDAVE neuron.", True),
    (DUDAVE, "total_blocking_period", "The parameter defines the number of network execution "
     "steps, during which the neuron activity is totally blocked.", True),
    (DUDAVE, "dopamine_value", "The parameter defines a dopamine value used to sum up all "
     "incoming dopamine synapse impacts.", True),
    (RESOURCE, "dopamine_plasticity_time", "Time parameter for dopamine plasticity.", True),
    (RESOURCE, "free_synaptic_resource", "Free synaptic resource.", True),
    (RESOURCE, "synaptic_resource_threshold", "Synaptic resource threshold value.", True),
    (RESOURCE, "resource_drain_coefficient", "Synaptic resource divided by `number of synapses + "
     "resource drain coefficient`. The parameter value defines the number of silent synapses.",
     True),
    (RESOURCE, "stability", "Dynamic synapse attribute for stability.", True),
    (RESOURCE, "stability_change_parameter", "The parameter defines the stability fluctuation "
     "value.", True),
    (RESOURCE, "stability_change_at_isi", "This value is added to stability at the beginning of "
     "each ISI period.", True),
    (RESOURCE, "isi_max", "Time between spikes in the ISI period.", True),
    (RESOURCE, "d_h", "Hebbian plasticity value.", True),
    (RESOURCE, "isi_status", "ISI period status.", True),
    (RESOURCE, "last_step", "Last non-forced spike step.", True),
    (RESOURCE, "first_isi_spike", "Step of the last unforced spike. Used to update the dopamine "
     "value.", True),
    (RESOURCE, "is_being_forced", "`true` if a neuron receives a forced synaptic signal.", True),
]

FLOAT32_MAX = 3.4028234663852886e38

DEFAULTS = [
    (ZORBI, dict(is_diff=False, is_reset=True, leak_rev=True, saturate=True, do_not_save=False,
                 potential=0.0, activation_threshold=1, negative_activation_threshold=30000,
                 potential_leak=0, potential_reset_value=0)),
    (DUDAVE, dict(n_time_steps_since_last_firing=18446744073709551615, activation_threshold=1.0,
                  dynamic_threshold=0.0, threshold_decay=0.0, threshold_increment=0.0,
                  postsynaptic_trace=0.0, postsynaptic_trace_decay=0.0,
                  postsynaptic_trace_increment=0.0, inhibitory_conductance=0.0,
                  inhibitory_conductance_decay=0.0, potential=0.0, pre_impact_potential=0.0,
                  potential_decay=0.0, bursting_phase=0, bursting_period=0, reflexive_weight=0.0,
                  reversal_inhibitory_potential=-0.3, absolute_refractory_period=0,
                  potential_reset_value=0.0, min_potential=-1000000000.0,
                  total_blocking_period=9223372036854775807, dopamine_value=0.0)),
    (RESOURCE, dict(n_time_steps_since_last_firing=18446744073709551615, activation_threshold=1.0,
                    reversal_inhibitory_potential=-0.3, min_potential=-1000000000.0,
                    total_blocking_period=9223372036854775807, dopamine_plasticity_time=1,
                    free_synaptic_resource=1.0, synaptic_resource_threshold=FLOAT32_MAX,
                    resource_drain_coefficient=0, stability=0.0, stability_change_parameter=0.0,
                    stability_change_at_isi=0.0, isi_max=1, d_h=1.0,
                    isi_status=nt.ISIPeriodType.not_in_period, last_step=0, first_isi_spike=0,
                    is_being_forced=False)),
]

# A value of the right type, different from the default, for every read-write property.
WRITABLE = dict(dopamine_plasticity_time=7, free_synaptic_resource=0.5,
                synaptic_resource_threshold=2.25, resource_drain_coefficient=4294967295,
                stability=0.5, stability_change_parameter=-1.5, stability_change_at_isi=0.125,
                isi_max=3, d_h=0.75, isi_status=nt.ISIPeriodType.period_continued,
                last_step=2**64 - 1, first_isi_spike=2**40, is_being_forced=True)


def declared_properties(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, property)]


def test_class_docstrings():
    for cls, doc in CLASS_DOCS:
        assert cls.__doc__ == doc


def test_property_docstrings():
    for cls, name, doc, exact in PROPERTY_DOCS:
        actual = vars(cls)[name].__doc__
        assert actual == doc if exact else actual.startswith(doc), (cls.__name__, name)


def test_each_class_declares_exactly_the_listed_properties_in_order():
    for cls in (ZORBI, DUDAVE, RESOURCE):
        assert declared_properties(cls) == [n for c, n, _, _ in PROPERTY_DOCS if c is cls]


def test_defaults():
    for cls, expected in DEFAULTS:
        record = cls()
        for name, value in expected.items():
            assert getattr(record, name) == value, (cls.__name__, name)


def test_constructors_take_no_arguments():
    for cls in (ZORBI, DUDAVE, RESOURCE):
        with pytest.raises(TypeError):
            cls(1)


def test_base_record_properties_are_read_only_also_when_inherited():
    for cls, base in ((ZORBI, ZORBI), (DUDAVE, DUDAVE), (RESOURCE, DUDAVE)):
        record = cls()
        for name in declared_properties(base):
            before = getattr(record, name)
            with pytest.raises(AttributeError):
                setattr(record, name, before)


def test_resource_properties_are_read_write():
    assert sorted(WRITABLE) == sorted(declared_properties(RESOURCE))
    record = RESOURCE()
    for name, value in WRITABLE.items():
        setattr(record, name, value)
    for name, value in WRITABLE.items():
        assert getattr(record, name) == value, name
    assert RESOURCE().stability == 0.0


@pytest.mark.parametrize("name, value, error", [
    ("isi_max", -1, OverflowError),
    ("isi_max", 2**32, OverflowError),
    ("last_step", -1, OverflowError),
    ("isi_max", 1.5, TypeError),
    ("stability", "0.5", TypeError),
    ("isi_status", 1, TypeError),
    ("isi_status", None, TypeError),
])
def test_writes_out_of_range_or_of_wrong_type_are_refused_and_change_nothing(name, value, error):
    record = RESOURCE()
    before = getattr(record, name)
    with pytest.raises(error):
        setattr(record, name, value)
    assert getattr(record, name) == before


def test_isi_status_enumeration_values():
    members = [(name, int(member)) for name, member in nt.ISIPeriodType.names.items()]
    assert members == [("is_forced", 0), ("period_started", 1), ("period_continued", 2),
                       ("not_in_period", 3)]


def test_resource_record_is_a_dudave_record():
    assert isinstance(RESOURCE(), DUDAVE)
    assert not isinstance(DUDAVE(), RESOURCE)
    assert not isinstance(ZORBI(), DUDAVE)


def test_each_object_owns_its_record():
    first, second = RESOURCE(), RESOURCE()
    first.stability = 2.0
    assert (first.stability, second.stability) == (2.0, 0.0)
