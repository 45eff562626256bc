// cfit._cfit: the compiled core of the Python package. The package's Python
// modules wrap these functions in the public API; each fit family adds its
// functions from its own file in families/.
#include "binding.hpp"

PYBIND11_MODULE(_cfit, module) {
    namespace py = pybind11;
    using namespace cfit_python;

    module.doc() = "Compiled core of the cfit package; use the functions of cfit instead.";
    recordMainThread();

    module.def("version", [] { return std::string(cfit_version()); }, "Version of the loaded library.");
    module.def("result_name", [](int32_t code) { return std::string(cfit_resultName(code)); },
               py::arg("code"), "Name of a result code, such as 'cmath_err_degenerate'.");
    module.def("result_message", [](int32_t code) { return std::string(cfit_resultMessage(code)); },
               py::arg("code"), "One-line meaning of a result code.");
    module.def("as_points", [](py::handle object) { return pointArray(object, "points").owner; },
               py::arg("points"), "The (N, 2) float64 array a fit reads for these points.");
    module.attr("STOPPED") = csys_err_stopped;

    py::list kinds;
    for (const FamilyEntry& family : registeredFamilies()) {
        family.bind(module);
        kinds.append(family.kind);
    }
    module.attr("kinds") = kinds;
    bindResidualsAndUncertainty(module);
}
