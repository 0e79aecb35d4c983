/*
 * Answers questions about rights from one constant table. HasRight and RightName go through Row,
 * which takes the enum value as the row index, and two static_asserts check at compile time that
 * this index is valid. MayManageAccount asks HasRight, so an edit of the table changes its answers
 * too.
 */
#include "users/rights.h"

#include <array>
#include <cstddef>

#include "users/user.h"

namespace vk {

namespace {

struct TRightRow {
  TRight right;
  const char* name;
  // Nobody, Administrator, Skarbnik, Kasjer.
  std::array<bool, 4> allowed;
};

constexpr bool N = false;
constexpr bool Y = true;

// Nobody logged in may only leave the locked window (the logout question leads to the login)
// and read the About window; reception in background mode needs no right, it runs without a
// window.
constexpr TRightRow kRights[] = {
    {TRight::Logout, "Logout", {Y, Y, Y, Y}},
    {TRight::ChangeOwnPassword, "ChangeOwnPassword", {N, Y, Y, Y}},
    {TRight::ReportFromText, "ReportFromText", {N, Y, Y, Y}},
    {TRight::GetReport, "GetReport", {N, Y, Y, Y}},
    {TRight::ViewReportList, "ViewReportList", {N, Y, Y, Y}},
    {TRight::EditStoredReport, "EditStoredReport", {N, Y, Y, N}},
    {TRight::PrintSummary, "PrintSummary", {N, Y, Y, Y}},
    {TRight::SerialSearch, "SerialSearch", {N, Y, Y, Y}},
    {TRight::SerialSearchAll, "SerialSearchAll", {N, Y, Y, N}},
    {TRight::SuspectList, "SuspectList", {N, Y, Y, N}},
    {TRight::RefusedTexts, "RefusedTexts", {N, Y, Y, Y}},
    {TRight::DeleteRefusedText, "DeleteRefusedText", {N, Y, Y, N}},
    {TRight::SelectDevice, "SelectDevice", {N, Y, Y, Y}},
    {TRight::ComConnect, "ComConnect", {N, Y, Y, Y}},
    {TRight::UserManagement, "UserManagement", {N, Y, Y, N}},
    {TRight::ManageAdministrators, "ManageAdministrators", {N, Y, N, N}},
    {TRight::ActivateAccount, "ActivateAccount", {N, Y, N, N}},
    {TRight::SetOthersPassword, "SetOthersPassword", {N, Y, N, N}},
    {TRight::LiftLoginLock, "LiftLoginLock", {N, Y, N, N}},
    {TRight::Autorun, "Autorun", {N, Y, Y, Y}},
    {TRight::SidLogin, "SidLogin", {N, Y, Y, Y}},
    {TRight::IntegrationConfig, "IntegrationConfig", {N, Y, N, N}},
    {TRight::ProgramSettings, "ProgramSettings", {N, Y, N, N}},
    {TRight::CheckUpdates, "CheckUpdates", {N, Y, Y, Y}},
    {TRight::About, "About", {Y, Y, Y, Y}},
    {TRight::DebugWindow, "DebugWindow", {N, Y, Y, Y}},
};
static_assert(std::size(kRights) == static_cast<size_t>(TRight::Count), "every right has its row");

// Row never looks at the right field, so two swapped rows would give each right the other's
// columns. This check turns such a swap into a compile error.
constexpr bool RowsInOrder() {
  for (size_t i = 0; i < std::size(kRights); ++i)
    if (static_cast<size_t>(kRights[i].right) != i) return false;
  return true;
}
static_assert(RowsInOrder(), "the rows follow the order of TRight");

// Null for a value outside the table, of which TRight::Count is the first; callers must test for
// it.
const TRightRow* Row(TRight right) {
  const auto index = static_cast<size_t>(right);
  return index < std::size(kRights) ? &kRights[index] : nullptr;
}

}  // namespace

std::string RightName(TRight right) {
  const TRightRow* row = Row(right);
  return row ? row->name : "?";
}

// The group number is itself the column index, so the range check has to come before the array
// access. EditStoredReport gives false for kGroupKasjer, About gives true for kNoGroup.
bool HasRight(int32_t group, TRight right) {
  const TRightRow* row = Row(right);
  if (!row || group < kNoGroup || group > kGroupKasjer) return false;
  return row->allowed[static_cast<size_t>(group)];
}

// A Skarbnik has UserManagement but not ManageAdministrators, so he may manage Skarbnik and Kasjer
// accounts but not an Administrator's. A target outside the three groups is refused even to an
// administrator.
bool MayManageAccount(int32_t actorGroup, int32_t targetGroup) {
  if (!HasRight(actorGroup, TRight::UserManagement)) return false;
  if (targetGroup == kGroupAdministrator) return HasRight(actorGroup, TRight::ManageAdministrators);
  return targetGroup == kGroupSkarbnik || targetGroup == kGroupKasjer;
}

}  // namespace vk
