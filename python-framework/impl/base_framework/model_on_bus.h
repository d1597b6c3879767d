#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <ryn/framework/model.h>

#include "base_framework/models_being_loaded.h"
#include "core/bus_call.h"
#include "core/bus_guard.h"

namespace ryn::python_framework {

// From the body of a binding that loads `model` into a backend (which moves the model's network
// into the backend and tags its entities): the model is taken out of its Python object, so that
// the load on the bus touches no object that another Python thread may use meanwhile, and is put
// back with the interpreter lock after, whether the load succeeded, failed or never ran. Until
// then the model counts as being loaded, and the bindings of models and networks refuse it.
// `load` is given the model; `finish` makes the Python result, as for hand_to_bus.
template <class Load, class Finish>
void load_model_on_bus(framework::Model& model, std::shared_ptr<BusGuard> guard, Load load,
                       Finish finish) {
    auto taken = std::make_shared<framework::Model>(std::move(model));
    models_being_loaded().push_back(&model);
    hand_to_bus(
        std::move(guard), [taken, load = std::move(load)]() mutable { return load(*taken); },
        std::move(finish),
        [taken, &model] {
            model = std::move(*taken);
            std::erase(models_being_loaded(), &model);
        });
}

}  // namespace ryn::python_framework
