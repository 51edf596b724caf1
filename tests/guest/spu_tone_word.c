/* spu_tone with word stores. */
const int spu_tone_words = 1;
