#pragma once

namespace ryn::python_framework {

// The delta synapse fields are declared again on the resource-STDP record class, with these texts.
inline constexpr char weight_docstring[] = "Synaptic weight.";
inline constexpr char delay_docstring[] =
    "Synaptic delay. Delay of `N` means that a spike sent on step `X` will be received on step "
    "`X + N`.";
inline constexpr char output_type_docstring[] =
    "Synapse type. Various types have different influences on neuron parameters as defined by "
    "neuron function.";

// The enumeration `OutputType`, then the delta synapse parameter record class.
void export_delta();
// The synaptic-resource rule, then its synapse parameter record class; needs export_delta.
void export_resource_stdp_delta();

}  // namespace ryn::python_framework
