// The personal records' procedures, by name: PER_RECORDS, PER_UPDATE.
#pragma once

namespace brinmore {

class Program;

void RegisterPersonal(Program& p);

}  // namespace brinmore
