<?xml version="1.0" encoding="UTF-8"?>
<!-- Lays a document out for reading: one element per line, two spaces per level. The copy is
     exact; the serializer's own indentation adds the line breaks, and only between elements, so
     the text of every leaf stays as it was. Blank text between elements (a document laid out
     already) is dropped first, so that it is laid out anew; blank leaves are kept. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" version="1.0" encoding="UTF-8" indent="yes"/>
  <xsl:strip-space elements="*"/>
  <xsl:preserve-space elements="Name Value Count"/>
  <xsl:template match="/">
    <xsl:copy-of select="node()"/>
  </xsl:template>
</xsl:stylesheet>
