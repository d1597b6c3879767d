#pragma once

namespace ryn::python_framework {

// Each registers one neuron parameter record class in the current module scope.
void export_zorbi_lif();
void export_dudave();
// Needs the class of export_dudave, its Python base class.
void export_resource_stdp_dudave();

}  // namespace ryn::python_framework
