// A library that imports zm_dep.dll, like a vendor library with dependencies.
extern "C" __declspec(dllimport) int zm_dep_value();
extern "C" __declspec(dllexport) int zm_needs_dep() { return zm_dep_value(); }
