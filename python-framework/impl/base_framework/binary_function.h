#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/python.hpp>

#include "core/callable_cell.h"
#include "core/interpreter_lock.h"

namespace ryn::python_framework {

// Adapts a Python callable to a framework function type (run predicate, message processor). It is
// called on the thread that runs the network, which takes the interpreter lock for the call and
// lets the guard of its bus go meanwhile (see call_into_python); copies share the callable.
template <class DataOut, class DataIn>
class BinaryFunction {
public:
    explicit BinaryFunction(const boost::python::object& func)
        : cell_(std::make_shared<CallableCell>(func)) {}

    DataOut operator()(const DataIn& input) const {
        return call_into_python([&]() -> DataOut {
            const boost::python::object func = cell_->callable();
            if constexpr (std::is_void_v<DataOut>) {
                func(input);
            } else {
                return boost::python::extract<DataOut>(func(input))();
            }
        });
    }

    const std::shared_ptr<CallableCell>& cell() const { return cell_; }

private:
    std::shared_ptr<CallableCell> cell_;
};

// The input generator form: the callable must return a list of neuron indexes.
template <>
class BinaryFunction<std::vector<unsigned int>, size_t> {
public:
    explicit BinaryFunction(const boost::python::object& func)
        : cell_(std::make_shared<CallableCell>(func)) {}

    std::vector<unsigned int> operator()(size_t step) const {
        return call_into_python([&] { return indexes_for(step); });
    }

    const std::shared_ptr<CallableCell>& cell() const { return cell_; }

private:
    std::vector<unsigned int> indexes_for(size_t step) const {
        namespace bp = boost::python;
        const bp::object result = cell_->callable()(step);
        if (!PyList_Check(result.ptr())) {
            PyErr_Format(PyExc_TypeError,
                         "an input generator must return a list of neuron indexes, not %.200s",
                         Py_TYPE(result.ptr())->tp_name);
            bp::throw_error_already_set();
        }
        const bp::list indexes(result);
        const Py_ssize_t count = bp::len(indexes);
        std::vector<unsigned int> spikes;
        spikes.reserve(static_cast<size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* const index = PyList_GET_ITEM(indexes.ptr(), i);
            // The binding library's own overflow text names neither the index nor the limit.
            if (PyLong_Check(index)) {
                int overflow = 0;
                const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
                if (overflow != 0 || value < 0 ||
                    value > std::numeric_limits<unsigned int>::max()) {
                    PyErr_Format(PyExc_OverflowError,
                                 "input generator gave neuron index %S for step %zu, outside "
                                 "0..%u",
                                 index, step, std::numeric_limits<unsigned int>::max());
                    bp::throw_error_already_set();
                }
            }
            spikes.push_back(bp::extract<unsigned int>(index)());
        }
        return spikes;
    }

    std::shared_ptr<CallableCell> cell_;
};

using InputGenerator = BinaryFunction<std::vector<unsigned int>, size_t>;

}  // namespace ryn::python_framework
