// Whether this build runs under AddressSanitizer, which needs far more address
// space than the limits that some tests set: those tests skip themselves there.
#pragma once

namespace zk::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

inline constexpr char NO_LIMIT_UNDER_ASAN[] = "an address-space limit cannot be set under AddressSanitizer";

}  // namespace zk::test
