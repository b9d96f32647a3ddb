# Runs one benchmark of BENCH with --benchmark_format=json and fails unless
# its standard output parses as the JSON report with that benchmark in it:
# a diagnostic line printed there by the code under test breaks the report.
execute_process(
  COMMAND "${BENCH}" "--benchmark_filter=${FILTER}" --benchmark_format=json --benchmark_min_time=0.001
  OUTPUT_VARIABLE report
  RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${BENCH} exited with ${code}")
endif()
string(JSON count ERROR_VARIABLE error LENGTH "${report}" benchmarks)
if(error)
  message(FATAL_ERROR "standard output is not the JSON report: ${error}\n${report}")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "the report lists no benchmark for ${FILTER}:\n${report}")
endif()
