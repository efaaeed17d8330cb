# The tunnel client package: both frp client builds packed by quillon-pack into
# the wrapped container, embedded into the executable as the Qt resource
# ":/FRPClientPackage".
#
# QUILLON_FRPC_X64 / QUILLON_FRPC_X86 name real frp client binaries; each one
# left empty is replaced by the frpc-standin test double. The choice is made at
# the end of configuration, once every tool target exists.

set(QUILLON_FRPC_X64 "" CACHE FILEPATH "frp client packed as /frp64/frpc.exe (empty: frpc-standin)")
set(QUILLON_FRPC_X86 "" CACHE FILEPATH "frp client packed as /frp86/frpc.exe (empty: frpc-standin)")

# A cross build cannot run its own quillon-pack; it packs with the host's.
set(QUILLON_HOST_PACK "" CACHE FILEPATH "quillon-pack built for the build machine (cross builds)")
if(CMAKE_CROSSCOMPILING)
  if(NOT QUILLON_HOST_PACK)
    message(FATAL_ERROR "A cross build needs QUILLON_HOST_PACK, a quillon-pack that runs here")
  endif()
  set(_pack_command ${QUILLON_HOST_PACK})
  set(_pack_depends)
else()
  set(_pack_command quillon-pack)
  set(_pack_depends quillon-pack)
endif()

set(QUILLON_CLIENT_PACKAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/FRPClientPackage)
set(_in64 "$<GENEX_EVAL:$<TARGET_PROPERTY:quillon_client_package,FRPC_X64>>")
set(_in86 "$<GENEX_EVAL:$<TARGET_PROPERTY:quillon_client_package,FRPC_X86>>")
add_custom_command(
  OUTPUT ${QUILLON_CLIENT_PACKAGE_FILE}
  COMMAND ${_pack_command} build ${QUILLON_CLIENT_PACKAGE_FILE}
          --item "/frp64/frpc.exe=${_in64}" --item "/frp86/frpc.exe=${_in86}"
  DEPENDS ${_pack_depends} ${_in64} ${_in86}
  COMMENT "Packing the tunnel client package"
  VERBATIM)
add_custom_target(quillon_client_package DEPENDS ${QUILLON_CLIENT_PACKAGE_FILE})
# Tests read the built file: $<TARGET_PROPERTY:quillon_client_package,PACKAGE_FILE>.
set_target_properties(quillon_client_package PROPERTIES PACKAGE_FILE ${QUILLON_CLIENT_PACKAGE_FILE})

function(_quillon_choose_client_binaries)
  foreach(arch X64 X86)
    if(QUILLON_FRPC_${arch})
      set(input "${QUILLON_FRPC_${arch}}")
      message(STATUS "Client package: QUILLON_FRPC_${arch} = ${input}")
    elseif(TARGET frpc-standin)
      set(input "$<TARGET_FILE:frpc-standin>")
      add_dependencies(quillon_client_package frpc-standin)
      message(STATUS "Client package: QUILLON_FRPC_${arch} unset, packing frpc-standin")
    else()
      # Only a tree without the stand-in gets here; the package still builds
      # so that the rest of the program does, but it holds no usable client.
      set(input "$<TARGET_FILE:quillon-pack>")
      message(WARNING "Client package: QUILLON_FRPC_${arch} unset and no frpc-standin target; "
                      "packing quillon-pack as a placeholder")
    endif()
    set_property(TARGET quillon_client_package PROPERTY FRPC_${arch} "${input}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _quillon_choose_client_binaries)

# Real frp for a second client: QUILLON_FRP_DIR names a folder holding `frpc`
# and `frpc-386` (the frp build script writes them). When set, a second package
# packs those two and the executable quillon-realfrp carries it; quillon keeps
# the package above. Both link the same libraries, so the second one costs one
# link, not a second build. Taken from the environment variable of the same
# name when that is set at configure time.
set(QUILLON_FRP_DIR "$ENV{QUILLON_FRP_DIR}" CACHE PATH "folder with real frpc and frpc-386 (empty: no quillon-realfrp)")
if(DEFINED ENV{QUILLON_FRP_DIR} AND NOT "$ENV{QUILLON_FRP_DIR}" STREQUAL "")
  set(QUILLON_FRP_DIR "$ENV{QUILLON_FRP_DIR}" CACHE PATH "folder with real frpc and frpc-386" FORCE)
endif()
# The folder holds Linux programs: a Windows build has no use for them (it
# takes Windows frp clients through QUILLON_FRPC_X64 and QUILLON_FRPC_X86).
if(QUILLON_FRP_DIR AND NOT WIN32)
  get_filename_component(_frp_dir "${QUILLON_FRP_DIR}" ABSOLUTE)
  foreach(f frpc frpc-386)
    if(NOT EXISTS ${_frp_dir}/${f})
      message(FATAL_ERROR "QUILLON_FRP_DIR=${QUILLON_FRP_DIR} holds no ${f}")
    endif()
  endforeach()
  set(_real_package ${CMAKE_CURRENT_BINARY_DIR}/FRPClientPackage-realfrp)
  add_custom_command(
    OUTPUT ${_real_package}
    COMMAND quillon-pack build ${_real_package}
            --item "/frp64/frpc.exe=${_frp_dir}/frpc" --item "/frp86/frpc.exe=${_frp_dir}/frpc-386"
    DEPENDS quillon-pack ${_frp_dir}/frpc ${_frp_dir}/frpc-386
    COMMENT "Packing the real frp client package"
    VERBATIM)
  add_custom_target(quillon_realfrp_package DEPENDS ${_real_package})
  set_target_properties(quillon_realfrp_package PROPERTIES PACKAGE_FILE ${_real_package})
  message(STATUS "Client package of quillon-realfrp: ${_frp_dir}/frpc and frpc-386")
endif()

# Embeds the package into target as ":/FRPClientPackage", through rcc's
# two-pass mode: the resource (about 12 MB with real clients) goes into an
# object file directly instead of through a huge generated C++ array. It is
# stored as is (the package is already compressed). The package is the one of
# the package target given as second argument, quillon_client_package when
# none is.
function(quillon_embed_client_package target)
  if(NOT TARGET ${target}) # a test this build leaves out
    return()
  endif()
  set(package_target quillon_client_package)
  if(ARGC GREATER 1)
    set(package_target ${ARGV1})
  endif()
  get_target_property(package ${package_target} PACKAGE_FILE)
  set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${target}_client_package.qrc)
  file(WRITE ${qrc}.in
    "<RCC>\n  <qresource prefix=\"/\">\n"
    "    <file alias=\"FRPClientPackage\">${package}</file>\n"
    "  </qresource>\n</RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  qt_add_big_resources(objects ${qrc} OPTIONS --no-compress)
  target_sources(${target} PRIVATE ${objects})
  add_dependencies(${target} ${package_target})
endfunction()
