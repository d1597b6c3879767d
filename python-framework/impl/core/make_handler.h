#pragma once

#include <functional>
#include <utility>

#include <boost/mpl/vector.hpp>
#include <boost/python.hpp>

namespace ryn::python_framework {

namespace detail {

// The result and parameter types of a function object's call operator (a lambda's, here).
template <class Function>
struct call_signature : call_signature<decltype(&Function::operator())> {};

template <class Class, class Result, class... Parameters>
struct call_signature<Result (Class::*)(Parameters...) const> {
    using function_type = std::function<Result(Parameters...)>;
    using type = boost::mpl::vector<Result, Parameters...>;
};

}  // namespace detail

// Wraps a lambda into a std::function with the lambda's own result and parameter types.
template <class Function>
auto to_function(Function function) {
    return typename detail::call_signature<Function>::function_type(std::move(function));
}

// Turns a lambda into a Python callable; its parameters are converted through the converter
// registry (the first one is the instance when the callable is installed as a method).
template <class Function, class CallPolicies = boost::python::default_call_policies>
boost::python::object make_handler(Function function, const CallPolicies& policies = {}) {
    return boost::python::make_function(to_function(std::move(function)), policies,
                                        typename detail::call_signature<Function>::type());
}

}  // namespace ryn::python_framework
