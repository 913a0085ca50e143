# Embeds the version record of a program as an ELF note (section .note.sweepfold.version), in the
# manner of the freedesktop package-metadata notes, so that it can be read from the program file alone.
#
# sweepfold_version_record(<target> VERSION <a.b.c.d> DESCRIPTION <text> [COMMENTS <text>] [NO_COMMENTS])
function(sweepfold_version_record target)
    cmake_parse_arguments(VR "NO_COMMENTS" "VERSION;DESCRIPTION;COMMENTS;ORIGINAL_NAME" "" ${ARGN})
    if(NOT VR_ORIGINAL_NAME)
        set(VR_ORIGINAL_NAME ${target})
    endif()
    set(lines
        "Translation=040904e4"
        "FixedFileVersion=${VR_VERSION}"
        "CompanyName=KESTOVA"
        "FileDescription=${VR_DESCRIPTION}"
        "FileVersion=${VR_VERSION}"
        "InternalName=${target}"
        "LegalCopyright=Copyright (C) KESTOVA"
        "OriginalFileName=${VR_ORIGINAL_NAME}"
        "ProductName=Sweepfold"
        "ProductVersion=${VR_VERSION}")
    if(NOT VR_NO_COMMENTS)
        if(NOT VR_COMMENTS)
            set(VR_COMMENTS "Deletes many files and folders in one go")
        endif()
        list(APPEND lines "Comments=${VR_COMMENTS}")
    endif()
    set(SWEEPFOLD_VERSION_PAYLOAD "")
    foreach(line IN LISTS lines)
        string(REPLACE "\\" "\\\\" line "${line}")
        string(REPLACE "\"" "\\\"" line "${line}")
        string(APPEND SWEEPFOLD_VERSION_PAYLOAD "\"${line}\\n\"\n    ")
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_versionrecord.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/versionrecord.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
