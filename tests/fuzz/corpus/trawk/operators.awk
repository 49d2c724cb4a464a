{ a = b + c * d - e / f % g
  x = -y ^ 2 ^ z
  s = p q r "t"
  u += 1; u -= 2; u *= 3; u /= 4; u %= 5; u ^= 6
  v = (a + b) * (c - d)
  w = a ? b : c ? d : e
  k = i++ + --j
  t = a + b in arr
  m = x y in arr
  y = a ? b : c || d
  x = a > 1 ? a : 1
}
