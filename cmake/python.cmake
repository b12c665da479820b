# Finds what the Python module needs and sets ARCS_PYTHON.
#
# The interpreter is Debian's /usr/bin/python3 where it is there, for which
# python3-numpy and python3-pytest are installed; another one on the PATH
# (a pyenv or a virtual environment) would lack them. -DPython3_EXECUTABLE=
# chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python of the module")
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
if(Python3_FOUND)
  # pybind11 finds the same Python through FindPython.
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(arcs_python_default ON)
else()
  set(arcs_python_default OFF)
endif()
option(ARCS_PYTHON "Build the Python module arcs" ${arcs_python_default})
if(ARCS_PYTHON AND NOT (Python3_FOUND AND pybind11_FOUND))
  message(FATAL_ERROR "ARCS_PYTHON is on but Python 3 (with its headers) or pybind11 was not found")
endif()
if(ARCS_PYTHON)
  message(STATUS "The Python module arcs: built for ${Python3_EXECUTABLE} (${Python3_VERSION})")
  # The static libraries go into a shared module. Calls between their own
  # functions stay direct and inlinable, as in the executable.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fno-semantic-interposition)
  # Where `cmake --install` puts the package: the prefix's site directory
  # of this Python (/usr/local/lib/python3.11/dist-packages on Debian).
  set(ARCS_PYTHON_INSTALL_DIR
      "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages"
      CACHE STRING "Where the Python package arcs is installed, relative to the prefix")
else()
  message(STATUS "The Python module arcs: not built (no Python 3 headers or pybind11)")
endif()
