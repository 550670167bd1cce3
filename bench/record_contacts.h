// The contacts the record benchmarks fill COMPANY with, the same for both
// stores, so that their figures compare.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "files/files.h"

namespace brinmore::bench {

inline const char* kLast[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
                              "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson",
                              "Thomas", "Taylor", "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White"};
inline const char* kFirst[] = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda"};

// A last name: one of the common ones, or a made-up one, so the key holds
// both long runs of equal values and many distinct ones.
inline std::string LastName(uint32_t r) {
  if (r % 2 == 0) return kLast[(r / 2) % std::size(kLast)];
  static const char* syl[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ba", "de"};
  std::string s;
  for (int i = 0; i < 4; ++i, r /= 10) s += syl[r % 10];
  s[0] = static_cast<char>(s[0] - 32);
  return s;
}

inline void FillCompany(files::CompanyFile& COM, int32_t number, std::mt19937& rng) {
  COM.Clear();
  uint32_t r = rng();
  COM.COMPANY = LastName(rng()) + " Supply Co.";
  COM.STREET = std::to_string(r % 9999) + " Main Street";
  COM.CITY = "Springfield";
  COM.STATE = "IL";
  COM.ZIP = std::to_string(60000 + r % 999);
  COM.PHONE1 = "217-555-" + std::to_string(1000 + r % 9000);
  COM.NEXTCONTACT = static_cast<int32_t>(80000 + rng() % 2000);
  COM.LASTCONTACT = 79000;
  COM.DESC1 = "CUSTOMER";
  COM.NUMBER = number;
  COM.LASTNAME = LastName(rng());
  COM.FIRSTNAME = kFirst[r % std::size(kFirst)];
  COM.SALUTATION = "Mr.";
  COM.LETTERNAME = "L";
  COM.SENDLETTERS = "Y";
  COM.POSITION = "Purchasing";
}

}  // namespace brinmore::bench
