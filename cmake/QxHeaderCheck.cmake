# Header check (QX_HEADER_CHECK): every header under src/ compiles on its own. One tiny
# source per header includes it twice (the second time tests its include guard); the
# sources of a layer form the object library qx_header_check_<layer>, which takes its
# include folders and generated headers from the layer's library and is part of the
# default build. It uses no unity batches and none of the project's headers precompiled,
# so a header that uses a project header without including it fails to compile here,
# whichever way the sources themselves are built. To keep it cheap, the sources are only
# checked, not compiled to code (cmake/syntax_only.sh), and the most common standard
# headers come precompiled (with QX_PCH): a header that leans on one of those without
# including it is found by a build with -DQX_PCH=OFF.
option(QX_HEADER_CHECK "Compile every header under src/ on its own" ON)

function(qx_header_check)
  if(NOT QX_HEADER_CHECK)
    return()
  endif()
  set(qx_std_headers ${QX_PCH_STD})
  list(REMOVE_ITEM qx_std_headers ${QX_PCH_PROJECT_HEADERS})
  set(src_root ${PROJECT_SOURCE_DIR}/src)
  set(out_root ${PROJECT_BINARY_DIR}/header_check)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${src_root} ${src_root}/*.h)
  set(layers)
  foreach(h ${headers})
    string(REGEX MATCH "^[^/]+" layer "${h}")
    if(h MATCHES "^gui/models/")
      set(layer gui_models)
    endif()
    if(NOT TARGET qx_${layer})
      # A layer this build leaves out (the Qt layers without QX_GUI).
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" check_src "${out_root}/${h}")
    file(CONFIGURE OUTPUT ${check_src}
         CONTENT "// Generated: \"@h@\" compiles on its own and keeps its include guard.\n#include \"@h@\"\n#include \"@h@\"\n"
         @ONLY)
    list(APPEND srcs_${layer} ${check_src})
    if(NOT layer IN_LIST layers)
      list(APPEND layers ${layer})
    endif()
  endforeach()
  foreach(layer ${layers})
    set(t qx_header_check_${layer})
    add_library(${t} OBJECT ${srcs_${layer}})
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF
      CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_only.sh)
    # The layer's library brings the include folders (the generated dictionary's too),
    # the external libraries' headers and the generation steps that come first.
    target_link_libraries(${t} PRIVATE qx_${layer})
    target_compile_options(${t} PRIVATE ${QX_LIBRARY_OPTIONS})
    if(QX_PCH)
      # The standard headers of the libraries' precompiled header, precompiled apart
      # (Qt's layers compile with other flags, so they have a holder of their own).
      set(holder qx_pch_header_check)
      if(layer MATCHES "^(widgets|gui)$")
        set(holder qx_pch_header_check_qt)
      endif()
      if(NOT TARGET ${holder})
        add_library(${holder} OBJECT ${QX_PCH_STUB})
        set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF)
        target_link_libraries(${holder} PRIVATE qx_${layer})
        target_compile_options(${holder} PRIVATE ${QX_LIBRARY_OPTIONS})
        target_precompile_headers(${holder} PRIVATE ${qx_std_headers})
      endif()
      target_precompile_headers(${t} REUSE_FROM ${holder})
    endif()
  endforeach()
endfunction()
