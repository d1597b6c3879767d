#pragma once

namespace ryn::python_framework {

// The class InputChannel.
void export_input_channel();

// The class Model.
void export_model();

// The class ModelExecutor.
void export_model_executor();

// The class ModelLoader and the function make_model_loader.
void export_model_loader();

// The class Network, with the conversions of the population and projection variants to Python.
void export_network();

// The functions save_network and load_network.
void export_network_io();

// The classes SpikeMessageObserver and ImpactMessageObserver.
void export_observers();

// The class OutputChannel.
void export_output_channel();

}  // namespace ryn::python_framework
