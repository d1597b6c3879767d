#pragma once

namespace ryn::python_framework {

// Python lists, tuples, sets and frozensets whose items all convert to UID stand wherever a
// vector or an ordered set of UIDs is expected (sender lists, removal lists, device selections).
void register_uid_container_converters();

}  // namespace ryn::python_framework
