// A library that another one needs (zm_needs_dep.cpp): for the test that a
// dependency is never loaded from the current folder.
extern "C" __declspec(dllexport) int zm_dep_value() { return 7; }
