#pragma once

namespace ryn::python_framework {

// The to-Python conversion of shared backends: a Python Backend object shares the backend.
void register_backend_to_python();

// The class Backend, under which Python sees every backend that a plug-in makes.
void export_backend();

// The class BackendLoader, which opens backend plug-ins by path.
void export_backend_loader();

// The enumeration DeviceType.
void export_device();

// The class MessageBus.
void export_message_bus();

// The class MessageEndpoint, the conversions of both message types into the message variant, and
// the list classes SpikeMessages and SynapticImpactMessages.
void export_message_endpoint();

// The class MessageHeader.
void export_message_header();

// The population classes of the three neuron models with a record class, then the conversions of
// records and populations into the population variant.
void export_populations();

// For each synapse model, the synapse tuple conversions and the projection class; then the
// conversions of records and projections into the projection variant.
void export_projections();

// The classes SpikeData and SpikeMessage.
void export_spike_message();

// The classes SpikeMessageSubscription and SynapticImpactMessageSubscription.
void export_subscription();

// The classes SynapticImpact, SynapticImpacts and SynapticImpactMessage.
void export_synaptic_impact();

// Imports Python's standard "uuid" module, then registers `continuously_uid_generator`,
// `uuid_variant_type`, `uuid`, the conversion from standard UUID objects, `UID` and `uid_hash`,
// and last the conversions of Python collections of identifiers.
void export_uid();

}  // namespace ryn::python_framework
