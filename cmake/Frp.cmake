# frp v0.16.1 from its source archive in third_party/frp, built with Go at
# build time: the clients the program packs and the server the tests and the
# demo run. The archive is checked against its recorded SHA-256 when CMake
# configures; the programs are built once per build tree and again only when
# the archive (or the recipe) changes.
#
# Sets QUILLON_FRP_DIR_BUILT (the folder the programs land in) and the target
# quillon_frp. A Linux build makes frpc (amd64), frpc-386 and frps; a Windows
# build makes frpc.exe (amd64) and frpc-386.exe.

set(_frp_root ${PROJECT_SOURCE_DIR}/third_party/frp)
set(QUILLON_FRP_ARCHIVE ${_frp_root}/frp-0.16.1-src.tar.gz)
file(STRINGS ${QUILLON_FRP_ARCHIVE}.sha256 _frp_sum_line LIMIT_COUNT 1)
string(REGEX MATCH "^[0-9a-f]+" _frp_expected "${_frp_sum_line}")
file(SHA256 ${QUILLON_FRP_ARCHIVE} _frp_actual)
if(NOT _frp_actual STREQUAL _frp_expected)
  message(FATAL_ERROR "${QUILLON_FRP_ARCHIVE} does not match its recorded SHA-256 "
                      "(${_frp_expected}, found ${_frp_actual}): the archive was changed or damaged")
endif()
# Re-run the check when the archive changes.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QUILLON_FRP_ARCHIVE} ${QUILLON_FRP_ARCHIVE}.sha256)

find_program(QUILLON_GO go)
if(NOT QUILLON_GO)
  message(FATAL_ERROR "Building frp needs Go: install Debian's package golang-go "
                      "(apt-get install golang-go; scripts/install-deps.sh does)")
endif()

set(QUILLON_FRP_DIR_BUILT ${CMAKE_BINARY_DIR}/frp)
if(WIN32)
  set(_frp_targets frpc.exe=windows/amd64/frpc frpc-386.exe=windows/386/frpc)
else()
  set(_frp_targets frpc=linux/amd64/frpc frpc-386=linux/386/frpc frps=linux/amd64/frps)
endif()
set(_frp_outputs)
foreach(t ${_frp_targets})
  string(REGEX REPLACE "=.*" "" name "${t}")
  list(APPEND _frp_outputs ${QUILLON_FRP_DIR_BUILT}/${name})
endforeach()
add_custom_command(
  OUTPUT ${_frp_outputs}
  COMMAND bash ${_frp_root}/build-frp.sh ${QUILLON_FRP_ARCHIVE} ${CMAKE_BINARY_DIR}/frp-work
          ${QUILLON_FRP_DIR_BUILT} ${_frp_targets}
  DEPENDS ${QUILLON_FRP_ARCHIVE} ${_frp_root}/build-frp.sh
  COMMENT "Building frp 0.16.1 with Go"
  USES_TERMINAL
  VERBATIM)
add_custom_target(quillon_frp DEPENDS ${_frp_outputs})
