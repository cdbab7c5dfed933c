// GoogleTest's comparison and printing templates for the types tests compare most, compiled once
// in the support library instead of in every test source (a twentieth of a test object's code).
// The list came from the instantiations the test objects held; a type not listed is instantiated
// where it is used, as before.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// X(declaration) for each instance.
#define MIZAR_GTEST_INSTANCES(X) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<int, int>(const char*, const char*, int const&, int const&)) \
    X(std::string testing::PrintToString<int>(int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<int, int>(const char*, const char*, int const&, int const&, const char*)) \
    X(std::string testing::PrintToString<unsigned int>(unsigned int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned int, unsigned int>(const char*, const char*, unsigned int const&, unsigned int const&)) \
    X(std::string testing::PrintToString<char const*>(char const* const&)) \
    X(std::string testing::PrintToString<std::string>(std::string const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned long, unsigned int>(const char*, const char*, unsigned long const&, unsigned int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned int, unsigned int>(const char*, const char*, unsigned int const&, unsigned int const&, const char*)) \
    X(std::string testing::PrintToString<unsigned long>(unsigned long const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned long, unsigned long>(const char*, const char*, unsigned long const&, unsigned long const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned long, unsigned int>(const char*, const char*, unsigned long const&, unsigned int const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned char, int>(const char*, const char*, unsigned char const&, int const&)) \
    X(std::string testing::PrintToString<std::vector<std::string>>(std::vector<std::string> const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned char, int>(const char*, const char*, unsigned char const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<float, float>(const char*, const char*, float const&, float const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperFloatingPointEQ<float>(const char*, const char*, float, float)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::vector<std::string>, std::vector<std::string>>(const char*, const char*, std::vector<std::string> const&, std::vector<std::string> const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, std::string>(const char*, const char*, std::string const&, std::string const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<short, int>(const char*, const char*, short const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<float, float>(const char*, const char*, float const&, float const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [1]>(const char*, const char*, std::string const&, char const (&)[1])) \
    X(std::string testing::PrintToString<float>(float const&)) \
    X(std::string testing::PrintToString<unsigned char>(unsigned char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<double, double>(const char*, const char*, double const&, double const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [6]>(const char*, const char*, std::string const&, char const (&)[6])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned short, int>(const char*, const char*, unsigned short const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char const*>(const char*, const char*, std::string const&, char const* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [5]>(const char*, const char*, std::string const&, char const (&)[5])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned long, unsigned long>(const char*, const char*, unsigned long const&, unsigned long const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned long, unsigned int>(const char*, const char*, unsigned long const&, unsigned int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [4]>(const char*, const char*, std::string const&, char const (&)[4])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<short, int>(const char*, const char*, short const&, int const&)) \
    X(std::string testing::PrintToString<long>(long const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned char, unsigned char>(const char*, const char*, unsigned char const&, unsigned char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<long, int>(const char*, const char*, long const&, int const&)) \
    X(std::string testing::PrintToString<unsigned short>(unsigned short const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::vector<std::pair<int, int>>, std::vector<std::pair<int, int>>>(const char*, const char*, std::vector<std::pair<int, int>> const&, std::vector<std::pair<int, int>> const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [7]>(const char*, const char*, std::string const&, char const (&)[7])) \
    X(std::string testing::PrintToString<unsigned char*>(unsigned char* const&)) \
    X(std::string testing::PrintToString<std::vector<std::pair<int, int>>>(std::vector<std::pair<int, int>> const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [9]>(const char*, const char*, std::string const&, char const (&)[9])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned short, int>(const char*, const char*, unsigned short const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<std::string, char const*>(const char*, const char*, std::string const&, char const* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [3]>(const char*, const char*, std::string const&, char const (&)[3])) \
    X(std::string testing::PrintToString<short>(short const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<long, int>(const char*, const char*, long const&, int const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [10]>(const char*, const char*, std::string const&, char const (&)[10])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<bool, bool>(const char*, const char*, bool const&, bool const&)) \
    X(std::string testing::PrintToString<std::pair<int, int>>(std::pair<int, int> const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned char, int>(const char*, const char*, unsigned char const&, int const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [8]>(const char*, const char*, std::string const&, char const (&)[8])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<long, long>(const char*, const char*, long const&, long const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<long, int>(const char*, const char*, long const&, int const&)) \
    X(std::string testing::PrintToString<bool>(bool const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<signed char, int>(const char*, const char*, signed char const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [2]>(const char*, const char*, std::string const&, char const (&)[2])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned short, unsigned short>(const char*, const char*, unsigned short const&, unsigned short const&)) \
    X(std::string testing::PrintToString<double>(double const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [13]>(const char*, const char*, std::string const&, char const (&)[13])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::pair<int, int>, std::pair<int, int>>(const char*, const char*, std::pair<int, int> const&, std::pair<int, int> const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<short, int>(const char*, const char*, short const&, int const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<short, short>(const char*, const char*, short const&, short const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [11]>(const char*, const char*, std::string const&, char const (&)[11])) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<long, long>(const char*, const char*, long const&, long const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<bool, bool>(const char*, const char*, bool const&, bool const&)) \
    X(std::string testing::PrintToString<unsigned char const*>(unsigned char const* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [15]>(const char*, const char*, std::string const&, char const (&)[15])) \
    X(std::string testing::PrintToString<float const*>(float const* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned long, unsigned long>(const char*, const char*, unsigned long const&, unsigned long const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned short, int>(const char*, const char*, unsigned short const&, int const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<double, double>(const char*, const char*, double const&, double const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<std::string, std::string>(const char*, const char*, std::string const&, std::string const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned short, unsigned short>(const char*, const char*, unsigned short const&, unsigned short const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [14]>(const char*, const char*, std::string const&, char const (&)[14])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [12]>(const char*, const char*, std::string const&, char const (&)[12])) \
    X(std::string testing::PrintToString<void*>(void* const&)) \
    X(std::string testing::PrintToString<float*>(float* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned char*, unsigned char*>(const char*, const char*, unsigned char* const&, unsigned char* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<char, char>(const char*, const char*, char const&, char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<__gnu_cxx::__normal_iterator<std::string*, std::vector<std::string> >, __gnu_cxx::__normal_iterator<std::string*, std::vector<std::string> >>(const char*, const char*, __gnu_cxx::__normal_iterator<std::string*, std::vector<std::string> > const&, __gnu_cxx::__normal_iterator<std::string*, std::vector<std::string> > const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned short, unsigned int>(const char*, const char*, unsigned short const&, unsigned int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<signed char, int>(const char*, const char*, signed char const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned char, unsigned char>(const char*, const char*, unsigned char const&, unsigned char const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned int, unsigned int>(const char*, const char*, unsigned int const&, unsigned int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [23]>(const char*, const char*, std::string const&, char const (&)[23])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<float*, float*>(const char*, const char*, float* const&, float* const&)) \
    X(std::string testing::PrintToString<void const*>(void const* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<float, float>(const char*, const char*, float const&, float const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<int, unsigned char>(const char*, const char*, int const&, unsigned char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<signed char, signed char>(const char*, const char*, signed char const&, signed char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned char, unsigned char>(const char*, const char*, unsigned char const&, unsigned char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [16]>(const char*, const char*, std::string const&, char const (&)[16])) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<bool, bool>(const char*, const char*, bool const&, bool const&, const char*)) \
    X(std::string testing::PrintToString<signed char>(signed char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<signed char, int>(const char*, const char*, signed char const&, int const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned char, char>(const char*, const char*, unsigned char const&, char const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<unsigned char*, unsigned char*>(const char*, const char*, unsigned char* const&, unsigned char* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<short, short>(const char*, const char*, short const&, short const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<float const*, float*>(const char*, const char*, float const* const&, float* const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [24]>(const char*, const char*, std::string const&, char const (&)[24])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [18]>(const char*, const char*, std::string const&, char const (&)[18])) \
    X(testing::AssertionResult testing::internal::CmpHelperGT<int, int>(const char*, const char*, int const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<std::string, char [5]>(const char*, const char*, std::string const&, char const (&)[5])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<std::string, char [1]>(const char*, const char*, std::string const&, char const (&)[1])) \
    X(testing::AssertionResult testing::internal::CmpHelperOpFailure<unsigned char*, unsigned char*>(const char*, const char*, unsigned char* const&, unsigned char* const&, const char*)) \
    X(testing::AssertionResult testing::internal::CmpHelperFloatingPointEQ<double>(const char*, const char*, double, double)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQFailure<std::string, char [4]>(const char*, const char*, std::string const&, char const (&)[4])) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<unsigned int, int>(const char*, const char*, unsigned int const&, int const&)) \
    X(testing::AssertionResult testing::internal::CmpHelperEQ<std::string, char [20]>(const char*, const char*, std::string const&, char const (&)[20]))

#ifndef MIZAR_GTEST_INSTANCES_DEFINE
// The macro is variadic because the entries hold commas between template arguments, such as <int,
// int>, which the preprocessor takes as separators; `__VA_ARGS__` puts the pieces back together.
// `extern template` tells the compiler that the instance exists elsewhere. The source that defines
// `MIZAR_GTEST_INSTANCES_DEFINE` before the include skips this block and expands the same list
// without `extern`, which produces the instances.
#define MIZAR_GTEST_INSTANCE_DECLARE(...) extern template __VA_ARGS__;
// A program that uses a listed instance must link the support library, or the symbol can be
// missing at link time. Each entry must match the GoogleTest template's signature exactly and
// appear once, since a second explicit instantiation of the same one is an error. The char [N]
// entries depend on the literal's length with its end byte: comparing a string with "Intro" uses
// char [6]. The entry with `__gnu_cxx::__normal_iterator` ties the list to libstdc++.
MIZAR_GTEST_INSTANCES(MIZAR_GTEST_INSTANCE_DECLARE)
#undef MIZAR_GTEST_INSTANCE_DECLARE
#endif
