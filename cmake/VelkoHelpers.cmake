# velko_add_test(<name> [SESSION_BUS] SOURCES <files...> LIBRARIES <targets...>)
# One QtTest executable, registered with CTest and run off-screen; with SESSION_BUS on a D-Bus
# session bus of its own, where nothing starts by itself.
function(velko_add_test name)
    cmake_parse_arguments(ARG "SESSION_BUS" "" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES tst_${name}.cpp)
    endif()
    add_executable(tst_${name} ${ARG_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Velko::Options Qt6::Test ${ARG_LIBRARIES})
    set_target_properties(tst_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(ARG_SESSION_BUS)
        add_test(NAME ${name} COMMAND dbus-run-session --config-file=${PROJECT_SOURCE_DIR}/tests/support/session-bus.conf
                 -- $<TARGET_FILE:tst_${name}>)
    else()
        add_test(NAME ${name} COMMAND tst_${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.multimedia*=false;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"
        TIMEOUT 300)
endfunction()
