# Proves the layer check refuses an upward include however it is written: plants one file with
# one include into a copy of src/ and runs the check on it. CASE names a row below; a row that
# ends in "allowed" must pass, every other one must be refused with the planted file named.
#   cmake -DCASE=<name> -DSRC=<src folder> -DCHECK=<check_layers.cmake> -DWORK=<scratch folder>
#         -P planted_include.cmake
set(rows
    "quoted_relative_path|platform/http/planted.cpp|#include \"../../screens/home/home_screen.h\""
    "angle_brackets|services/planted.cpp|#include <providers/auth_provider.h>"
    "dot_dot_inside_a_rooted_path|platform/http/planted.cpp|#include \"platform/http/../../screens/home/home_screen.h\""
    "provider_to_screen|providers/planted.cpp|#include \"screens/login/login_screen.h\""
    "platform_to_service|platform/http/planted.cpp|#include \"services/networks/dio_api_services.h\""
    "record_to_http_client|wrapper/planted.cpp|#include \"platform/http/http_client.h\""
    "repository_to_provider|repositories/planted.h|#  include \"../providers/home_provider.h\""
    "widget_in_the_core|media/planted.cpp|#include <QWidget>"
    "into_the_tests|services/planted.cpp|#include \"../../tests/support/app_harness.h\""
    "screen_to_provider_allowed|screens/home/planted.cpp|#include \"providers/home_provider.h\""
    "same_folder_allowed|platform/http/planted.cpp|#include \"http_client.h\"")

set(found "")
foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    if(name STREQUAL CASE)
        set(found "${fields}")
    endif()
endforeach()
if(NOT found)
    message(FATAL_ERROR "no case named \"${CASE}\"")
endif()
list(GET found 1 planted)
list(GET found 2 include)

set(copy "${WORK}/${CASE}")
file(REMOVE_RECURSE "${copy}")
file(MAKE_DIRECTORY "${copy}")
file(COPY "${SRC}/" DESTINATION "${copy}/src")
file(WRITE "${copy}/src/${planted}" "${include}\n")
# The copy sits where the check can tell the tests folder apart from src/.
file(COPY "${SRC}/../tests/support/app_harness.h" DESTINATION "${copy}/tests/support")

execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${copy}/src "-DSOURCES=${copy}/src/${planted}" -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${copy}")

if(CASE MATCHES "_allowed$")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "an allowed include was refused:\n${output}")
    endif()
elseif(result EQUAL 0)
    message(FATAL_ERROR "the check let an upward include through: ${planted}: ${include}")
elseif(NOT output MATCHES "${planted}")
    message(FATAL_ERROR "the check failed without naming the planted file:\n${output}")
endif()
