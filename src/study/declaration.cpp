/*
 * Fills the host's record on the defaults pass, where RunStudyCall returns before any server
 * start.
 */
#include "study/declaration.h"

#include "host/host_input.h"
#include "host/host_text.h"

namespace {

template <std::size_t N>
void AssignLiteral(HostString& string, const char (&text)[N]) {
  // N counts the terminating zero: "Port" has N = 5 and passes length 4.
  AssignText(string, text, static_cast<std::int32_t>(N - 1));
}

}  // namespace

void DeclareStudy(StudyHostRecord& record, HostInput& input) {
  AssignLiteral(record.display_name, kStudyName);
  AssignLiteral(record.description_text, kStudyDescription);
  record.host_int_948 = 0;
  record.host_int_208 = 1;
  record.host_int_16 = 0;
  AssignLiteral(input.name, kPortInputName);
  input.type_code = kPortInputType;
  // Regular calls read this input through IntValue and hand it to StartServer.
  SetInputInt32(input, kDefaultPort);
}
