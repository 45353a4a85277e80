#pragma once

#include "host_program/options.h"
#include "substitute/substitute_host.h"

// Puts the study on options.charts charts and calls it as the platform does until Ctrl-C or
// the end of the duration; returns after the final call on every chart.
void RunCharts(StudyFunction study, const HostOptions& options);
