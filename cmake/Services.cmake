# Where a build's client finds the operator's services. An operator brands a
# build by setting these cache variables; the "QUILLON_SERVICES" section of
# setting.ini overrides them at run time.
#
# Each service set is a list of "Name=Value" parameter lines in the form the
# DataSnap driver reads (CommunicationProtocol, HostName, Port, URLPath,
# DatasnapContext, DSAuthenticationUser, DSAuthenticationPassword,
# ConnectTimeout, CommunicationTimeout, DSProxyHost, DSProxyPort).
set(QUILLON_SERVICE_DRIVER "DataSnap" CACHE STRING "Driver name of the three service connection sets")
set(QUILLON_SERVICE_CONNECTION "DataSnapCONNECTION" CACHE STRING "Connection name of the three service connection sets")
set(QUILLON_SERVICE_NATDATA
  "CommunicationProtocol=http;HostName=nat.quillon.example;Port=8080;DSAuthenticationUser=quillon;DSAuthenticationPassword=quillon"
  CACHE STRING "Parameter lines of the NAT data service (list of Name=Value)")
set(QUILLON_SERVICE_CONTROL
  "CommunicationProtocol=http;HostName=ctrl.quillon.example;Port=8081"
  CACHE STRING "Parameter lines of the control (advertisement) service (list of Name=Value)")
set(QUILLON_SERVICE_PLATFORM
  "CommunicationProtocol=http;HostName=nat.quillon.example;Port=8082"
  CACHE STRING "Parameter lines of the platform (update address) service (list of Name=Value)")
set(QUILLON_PUBLIC_IP_URL "http://ip.quillon.example/" CACHE STRING "Operator endpoint answering a GET with the caller's public address")
set(QUILLON_CONNECTIVITY_URL "http://www.example.com/" CACHE STRING "Well-known page whose host a TCP connect probes before the public-address fetch")
set(QUILLON_UPDATE_KEY "740398" CACHE STRING "Key of the enciphered update-information address")
set(QUILLON_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of releases, hexadecimal")
if(QUILLON_UPDATE_PUBLIC_KEY STREQUAL "")
  message(STATUS "Updates: QUILLON_UPDATE_PUBLIC_KEY unset, this build offers no update "
                 "(unless setting.ini sets UpdatePublicKey in QUILLON_SERVICES)")
else()
  message(STATUS "Updates: releases verified with QUILLON_UPDATE_PUBLIC_KEY")
endif()

find_program(QUILLON_BASE64 base64 REQUIRED)

# out_var := value Base64-encoded three times (no line breaks), as the program
# carries every item of a connection set.
function(quillon_encode_thrice out_var value)
  set(work "${CMAKE_BINARY_DIR}/generated/encode.tmp")
  file(WRITE "${work}" "${value}")
  foreach(step 1 2 3)
    execute_process(COMMAND ${QUILLON_BASE64} -w0 INPUT_FILE "${work}"
                    OUTPUT_VARIABLE encoded RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "base64 failed while encoding a service setting")
    endif()
    file(WRITE "${work}" "${encoded}")
  endforeach()
  file(REMOVE "${work}")
  set(${out_var} "${encoded}" PARENT_SCOPE)
endfunction()

# out_var := a C++ initializer list of the encoded lines of a set.
function(quillon_encode_set out_var lines)
  set(items "")
  foreach(line IN LISTS lines)
    quillon_encode_thrice(enc "${line}")
    list(APPEND items "\"${enc}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out_var} "${joined}" PARENT_SCOPE)
endfunction()

quillon_encode_thrice(QUILLON_SERVICE_DRIVER_ENCODED "${QUILLON_SERVICE_DRIVER}")
quillon_encode_thrice(QUILLON_SERVICE_CONNECTION_ENCODED "${QUILLON_SERVICE_CONNECTION}")
quillon_encode_set(QUILLON_SERVICE_NATDATA_ENCODED "${QUILLON_SERVICE_NATDATA}")
quillon_encode_set(QUILLON_SERVICE_CONTROL_ENCODED "${QUILLON_SERVICE_CONTROL}")
quillon_encode_set(QUILLON_SERVICE_PLATFORM_ENCODED "${QUILLON_SERVICE_PLATFORM}")
