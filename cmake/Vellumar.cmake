# Helpers shared by the library, test and benchmark folders.

# Headers every library precompiles: the Qt and standard headers nearly every
# source file includes.
set(VL_PCH_HEADERS
  <QtCore/QString> <QtCore/QVariant> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QObject>
  <memory> <functional> <vector> <string>)

# vl_add_library(<name> DIRS <folders...> [EXCLUDE <files...>] [SHARED] LIBS <deps...>)
# Makes one library of every source in the folders (not their subfolders).  A
# layer whose folders hold no source yet still becomes a library, so that the
# layers above can link it before it is written.
function(vl_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h
      ${PROJECT_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${ex})
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    set(stub ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet.\n")
    list(APPEND sources ${stub})
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(has_cpp)
    target_precompile_headers(${name} PRIVATE ${VL_PCH_HEADERS})
  endif()
endfunction()

# vl_add_test(<name> DIRS <folders...> LIBS <deps...>)
# One GoogleTest binary of every test source in the folders, run by CTest
# headless.
function(vl_add_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vl_testmain)
  target_precompile_headers(${name} REUSE_FROM vl_testmain)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    TIMEOUT 900)
endfunction()
