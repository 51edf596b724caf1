/* spu_tone with halfword stores. */
const int spu_tone_words = 0;
