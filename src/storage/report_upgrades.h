// Upgrade steps of the stored reports that every start runs (each safe to repeat): the table of
// committed spool keys, and stored documents rewritten where they are not valid JSON.
#pragma once

#include "storage/sql.h"

namespace vk {

// Creates the table of committed spool keys and takes over the keys the reports column holds.
void CreateSpoolKeyTable(TSqlQuery& query);

// Rewrites every stored document that is not valid JSON (written before remarks had their line
// breaks escaped) with its raw control characters escaped, in one transaction; a document the
// repair cannot make valid is left as it is and named in the log. The number rewritten (logged
// when above 0). Raises on a database error (nothing is rewritten then).
int RepairInvalidDocuments(TSqlQuery& query);

}  // namespace vk
