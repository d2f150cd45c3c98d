namespace welpor {}
