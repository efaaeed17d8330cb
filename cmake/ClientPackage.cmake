# The tunnel client package: both frp client builds packed by quillon-pack into
# the wrapped container, embedded into the executable as the Qt resource
# ":/FRPClientPackage".
#
# By default the package holds the frp clients built from third_party/frp
# (cmake/Frp.cmake): frpc and frpc-386 in a Linux build, frpc.exe and
# frpc-386.exe in a Windows build. QUILLON_FRPC_X64 / QUILLON_FRPC_X86 name
# another frp build for a slot instead. After packing, each Linux slot is read
# back from the package and must answer `-v` with the frp version.
#
# Tests that need the frpc-standin test double's behaviour embed
# quillon_standin_package instead (quillon_embed_client_package(TARGET
# quillon_standin_package)); no program that is installed or released does.

include(${PROJECT_SOURCE_DIR}/cmake/Frp.cmake)

set(QUILLON_FRPC_X64 "" CACHE FILEPATH "frp client packed as /frp64/frpc.exe (empty: frp built from third_party/frp)")
set(QUILLON_FRPC_X86 "" CACHE FILEPATH "frp client packed as /frp86/frpc.exe (empty: frp built from third_party/frp)")
set(QUILLON_FRP_VERSION 0.16.1)

# A cross build cannot run its own quillon-pack; it packs with the host's.
set(QUILLON_HOST_PACK "" CACHE FILEPATH "quillon-pack built for the build machine (cross builds)")
if(CMAKE_CROSSCOMPILING)
  if(NOT QUILLON_HOST_PACK)
    message(FATAL_ERROR "A cross build needs QUILLON_HOST_PACK, a quillon-pack that runs here")
  endif()
  set(_pack_command ${QUILLON_HOST_PACK})
  set(_pack_depends)
else()
  set(_pack_command $<TARGET_FILE:quillon-pack>)
  set(_pack_depends quillon-pack)
endif()

# quillon_pack_client_package(TARGET FILE X64 X86 [CHECK_VERSION] [DEPENDS ...])
# A package target whose PACKAGE_FILE property names the packed FILE.
function(quillon_pack_client_package target file in64 in86)
  cmake_parse_arguments(P "CHECK_VERSION" "" "DEPENDS" ${ARGN})
  set(check)
  if(P_CHECK_VERSION)
    set(check COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check-packed-frpc.sh ${_pack_command} ${file}
                      ${QUILLON_FRP_VERSION})
  endif()
  add_custom_command(
    OUTPUT ${file}
    COMMAND ${_pack_command} build ${file} --item "/frp64/frpc.exe=${in64}" --item "/frp86/frpc.exe=${in86}"
    ${check}
    DEPENDS ${_pack_depends} ${in64} ${in86} ${P_DEPENDS}
    COMMENT "Packing the tunnel client package ${file}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${file})
  # Tests read the built file: $<TARGET_PROPERTY:TARGET,PACKAGE_FILE>, and the
  # sources of the slots: FRPC_X64, FRPC_X86.
  set_target_properties(${target} PROPERTIES PACKAGE_FILE ${file} FRPC_X64 "${in64}" FRPC_X86 "${in86}")
endfunction()

if(WIN32)
  set(_builtX64 ${QUILLON_FRP_DIR_BUILT}/frpc.exe)
  set(_builtX86 ${QUILLON_FRP_DIR_BUILT}/frpc-386.exe)
else()
  set(_builtX64 ${QUILLON_FRP_DIR_BUILT}/frpc)
  set(_builtX86 ${QUILLON_FRP_DIR_BUILT}/frpc-386)
endif()
foreach(arch X64 X86)
  if(QUILLON_FRPC_${arch})
    get_filename_component(_in ${QUILLON_FRPC_${arch}} ABSOLUTE)
    if(NOT EXISTS ${_in} OR IS_DIRECTORY ${_in})
      message(FATAL_ERROR "QUILLON_FRPC_${arch}=${QUILLON_FRPC_${arch}} is not a file")
    endif()
    message(STATUS "Client package: /frp${arch} slot holds ${_in} (QUILLON_FRPC_${arch})")
  else()
    set(_in ${_built${arch}})
    message(STATUS "Client package: /frp${arch} slot holds frp ${QUILLON_FRP_VERSION} built from third_party/frp")
  endif()
  set(_in${arch} ${_in})
endforeach()
set(_check)
if(NOT WIN32)
  set(_check CHECK_VERSION)
endif()
quillon_pack_client_package(quillon_client_package ${CMAKE_BINARY_DIR}/src/FRPClientPackage
                            ${_inX64} ${_inX86} ${_check} DEPENDS quillon_frp)

# Embeds a package into target as ":/FRPClientPackage", through rcc's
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
