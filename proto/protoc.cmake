# Runs protoc and passes on what it prints, except its note that wire.proto
# does not use the assets schema it imports: the import is part of the
# published schema, and the note would be the only warning of a clean build.
# Expects PROTOC, PROTO_PATH, OUT_DIR and FILES (a ;-list).
execute_process(
    COMMAND ${PROTOC} --proto_path=${PROTO_PATH} --cpp_out=${OUT_DIR} ${FILES}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(REGEX REPLACE "[^\n]*warning: Import tavra/assets.proto is unused[.]\n?" "" output "${output}")
if(output)
    message("${output}")
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "protoc failed (${result})")
endif()
