/*
 * Spells a login mode as its enumerator's name; a value outside the enumeration gives "lmUnknown".
 */
#include "users/user.h"

namespace vk {

std::string LoginModeName(TLoginMode mode) {
  switch (mode) {
    case lmLoginUser:
      return "lmLoginUser";
    case lmAddUser:
      return "lmAddUser";
    case lmAddAdmin:
      return "lmAddAdmin";
  }
  return "lmUnknown";
}

}  // namespace vk
