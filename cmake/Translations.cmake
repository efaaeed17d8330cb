# The program's texts in other languages: Qt Linguist files in translations/,
# compiled by lrelease into .qm catalogues that quillon_support embeds as the
# Qt resources ":/i18n/quillon_<lang>.qm" (support/Language.h loads them).
#
# lrelease runs on the build machine: Debian's qt6-l10n-tools, whose lrelease
# serves a cross build as well, since the Windows Qt toolchain carries no
# Linguist tools and a catalogue is the same file for every platform.

set(QUILLON_LANGUAGES en)
find_program(QUILLON_LRELEASE NAMES lrelease lrelease-qt6
  HINTS /usr/lib/qt6/bin ${QT_HOST_PATH}/lib/qt6/bin
  NO_CMAKE_FIND_ROOT_PATH REQUIRED
  DOC "Qt 6 lrelease of the build machine (Debian: qt6-l10n-tools)")

set(QUILLON_QM_DIR ${CMAKE_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${QUILLON_QM_DIR})
set(QUILLON_QM_FILES)
foreach(lang ${QUILLON_LANGUAGES})
  set(ts ${PROJECT_SOURCE_DIR}/translations/quillon_${lang}.ts)
  set(qm ${QUILLON_QM_DIR}/quillon_${lang}.qm)
  # -nounfinished: a text not translated yet shows in Chinese rather than as
  # an empty string. -fail-on-unfinished is not used for the same reason.
  add_custom_command(OUTPUT ${qm}
    COMMAND ${QUILLON_LRELEASE} -silent -nounfinished ${ts} -qm ${qm}
    DEPENDS ${ts}
    COMMENT "Compiling the ${lang} translation"
    VERBATIM)
  list(APPEND QUILLON_QM_FILES ${qm})
endforeach()
add_custom_target(quillon_translations DEPENDS ${QUILLON_QM_FILES})

# quillon_embed_translations(TARGET): the catalogues as resources of TARGET.
function(quillon_embed_translations target)
  add_dependencies(${target} quillon_translations)
  set_source_files_properties(${QUILLON_QM_FILES} PROPERTIES GENERATED TRUE)
  qt_add_resources(${target} quillon_translations PREFIX /i18n BASE ${QUILLON_QM_DIR}
    FILES ${QUILLON_QM_FILES})
endfunction()
