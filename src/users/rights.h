// Who may do what: one table of the group rights that every menu, window and check of the
// program asks, so that a command refused in one place cannot be reached through another.
// A row per right, a column per group and one for nobody logged in (the locked window of
// background mode, the time between a logout and the next login).
#pragma once

#include <cstdint>
#include <string>

namespace vk {

// The column of the table for nobody logged in.
inline constexpr int32_t kNoGroup = 0;

enum class TRight {
  // Plik
  Logout,             // "Wyloguj" (also the way out of the locked window)
  ChangeOwnPassword,  // "Zmień hasło…"
  ReportFromText,     // "Raport z pliku tekstowego"
  // Raporty: everything that shows or exports stored data
  GetReport,          // F4, opens the editor on what arrives
  ViewReportList,     // the list, a double-click, "Edytuj raport" (read-only for a Kasjer)
  EditStoredReport,   // a stored report opened for changes rather than read-only
  PrintSummary,       // F6
  SerialSearch,       // F7 (a Kasjer finds his own reports only)
  SerialSearchAll,    // F7 over everybody's reports
  SuspectList,        // "Lista numerów zastrzeżonych…"
  RefusedTexts,       // "Odrzucone teksty…": the kept texts listed, one read again as received
  DeleteRefusedText,  // a kept text removed for good (what was received is no cashier's to lose)
  // Urządzenie, Ustawienia
  SelectDevice,
  ComConnect,
  UserManagement,        // "Zarządzanie użytkownikami"
  ManageAdministrators,  // create, change or raise an account of the Administrator group
  ActivateAccount,       // make a deactivated account active again
  SetOthersPassword,     // "Ustaw nowe hasło" on another account
  LiftLoginLock,         // end the wait after wrong passwords
  Autorun,               // "Autostart z działaniem w tle"
  SidLogin,              // "Loguj automatycznie użytkownika"
  IntegrationConfig,     // "Konfiguracja integracji..." (holds the defBank password)
  ProgramSettings,       // "Ustawienia programu…"
  // Pomoc, DEBUG
  CheckUpdates,
  About,
  DebugWindow,  // shows the received report texts
  Count
};

// The right's name as tests and log entries print it ("PrintSummary").
std::string RightName(TRight right);

// Whether a user of group (kGroupAdministrator, kGroupSkarbnik, kGroupKasjer, or kNoGroup for
// nobody logged in) has right. An unknown group has no right at all.
bool HasRight(int32_t group, TRight right);

// Whether a user of actorGroup may create or change an account of targetGroup (add,
// deactivate, activate, set its password): user management, and for an administrator's
// account also ManageAdministrators.
bool MayManageAccount(int32_t actorGroup, int32_t targetGroup);

}  // namespace vk
