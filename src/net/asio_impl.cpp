// Boost.Asio, its SSL layer and Boost.Beast compiled once for the whole tree, in their
// separate-compilation mode (BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION are defined for every translation unit): the others
// include only declarations and templates, and build faster for it.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
// GCC 12 under the sanitizers warns that an empty boost::optional returned by Beast's HTTP
// parser (content_length) "may be used uninitialized": an empty optional's storage is
// copied without being read, by design. A false warning, silenced for Beast's code alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/src.hpp>
#pragma GCC diagnostic pop
