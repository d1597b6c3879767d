#pragma once

namespace ryn::python_framework {

// The population classes of the three neuron models with a record class, then the conversions of
// records and populations into the population variant.
void export_populations();

// For each synapse model, the synapse tuple conversions and the projection class; then the
// conversions of records and projections into the projection variant.
void export_projections();

// Imports Python's standard "uuid" module, then registers `continuously_uid_generator`,
// `uuid_variant_type`, `uuid`, the conversion from standard UUID objects, `UID` and `uid_hash`.
void export_uid();

}  // namespace ryn::python_framework
