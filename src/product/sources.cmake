# The product header, generated from product.h.in with project()'s version.
# It has no sources: a header-only library every folder may declare.
set(_product_root ${FISSORA_LAYER_ROOT}/product)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product.h.in ${_product_root}/product/product.h @ONLY)
add_library(fissora_product INTERFACE)
target_include_directories(fissora_product INTERFACE ${_product_root})
