// Boost.Asio, its SSL layer and Boost.Beast compiled once for the whole tree, in their
// separate-compilation mode (BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION are defined for every translation unit): the others
// include only declarations and templates, and build faster for it.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
