/* Writes the first `count` decimals of pi (the digits after "3.") to
 * standard output, no line end: the oracle for the long black-box runs of the
 * program, whose SHA-256 sums the tests hold. Not part of the build:
 *
 *     gcc -O2 tests/data/pi_digits_mpfr.c -lmpfr -lgmp -o pi_digits_mpfr
 *     ./pi_digits_mpfr 1000000 | sha256sum
 *
 * pi comes from MPFR's own constant (computed on GMP by a different algorithm
 * from the program's series), rounded towards zero with 256 guard bits, so
 * the leading count digits are exact unless pi has a run of 75 nines or zeros
 * right after them. */
#include <mpfr.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const long count = argc > 1 ? atol(argv[1]) : 1000000;
  if (count < 1) return 2;
  mpfr_t pi;
  mpfr_init2(pi, (mpfr_prec_t)((double)count * 3.3219280948873623) + 256);
  mpfr_const_pi(pi, MPFR_RNDZ);
  mpfr_exp_t exponent;
  char* text = mpfr_get_str(NULL, &exponent, 10, (size_t)count + 11, pi, MPFR_RNDZ);
  fwrite(text + 1, 1, (size_t)count, stdout); /* after the leading 3 */
  mpfr_free_str(text);
  mpfr_clear(pi);
  return 0;
}
