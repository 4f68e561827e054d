# Suites of this concern are added here.
